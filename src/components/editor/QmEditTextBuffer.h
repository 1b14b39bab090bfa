// The SQL editor's line store, its undo list and the buffered file writer.
//
// TQmEditStringList keeps each line's text (CP932 bytes) with the highlighter's range
// state at the line's end and a cache of the line's length after tab expansion, and
// reports every insertion, deletion and change of lines through its events. Loading and
// saving keep the file's kind of line end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "components/editor/QmEditMiscProcs.h"
#include "components/editor/QmEditTypes.h"
#include "engine/Exception.h"
#include "engine/OutputFile.h"
#include "platform/FileRead.h"
#include "platform/cp932.h"

// Raised for a line index outside the permitted range.
class EQmEditStringList : public Exception {
 public:
  using Exception::Exception;
  const char *ClassName() const override { return "EQmEditStringList"; }
};

// Raised by lists for an index or a capacity they cannot take.
class EListError : public Exception {
 public:
  using Exception::Exception;
  const char *ClassName() const override { return "EListError"; }
};

// Raised when a file cannot be created or written.
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
  const char *ClassName() const override { return "EFCreateError"; }
};
class EWriteError : public Exception {
 public:
  using Exception::Exception;
  const char *ClassName() const override { return "EWriteError"; }
};

// How lines end in a file.
enum TQmLineEndKind : std::uint8_t { leCrLf = 0, leLf = 1, leCr = 2 };

// The line end of a kind: CR LF, LF or CR.
std::string_view LineEndText(TQmLineEndKind Kind);

// Selection modes of the editor.
enum TQmSelectionMode : std::uint8_t { smNormal = 0, smLine = 1, smColumn = 2 };

// Flags of a line record.
constexpr std::uint8_t qlfHasTabs = 1;            // the line has tabs
constexpr std::uint8_t qlfHasNoTabs = 2;          // the expanded text is the text itself
constexpr std::uint8_t qlfExpandedUnknown = 4;    // the expanded length is not known yet

struct TQmLineEntry {
  std::string Text;
  void *Data = nullptr;
  int RangeState = -1;  // as the highlighter reports it; -1 while not known
  mutable std::int32_t ExpandedLength = -1;
  mutable std::uint8_t Flags = qlfExpandedUnknown;
  // Checkpoints of the walk over a long line's characters, made on first need and dropped
  // whenever the text changes.
  mutable std::shared_ptr<const cp932::BoundaryIndex> Boundaries;
};

using TQmLinesEvent = TQmMethod<TObject *, int, int>;  // (Sender, Index, Count)

// One change of the lines, in bytes. With Byte 0 or more it lies inside line Line (0-based):
// from byte Byte, the bytes Removed gave way to Inserted. With Byte -1 it takes whole lines:
// from line Line, the lines RemovedLines gave way to InsertedLines.
struct TQmLineEdit {
  int Line = 0;
  int Byte = -1;
  std::string Removed, Inserted;
  std::vector<std::string> RemovedLines, InsertedLines;
};
using TQmLineEdits = std::vector<TQmLineEdit>;

// Told of every change of a line store as it is made, so that the change can be taken back
// and made again exactly.
class IQmLineEditLog {
 public:
  // False while changes need not be told (the log would drop them).
  virtual bool Logging() const = 0;
  virtual void LineEdited(TQmLineEdit Edit) = 0;
  // The whole text was set anew (set, loaded or assigned); changes told before no longer
  // lead to it.
  virtual void TextReplaced() = 0;

 protected:
  ~IQmLineEditLog() = default;
};

class TQmEditStringList : public TPersistent {
 public:
  TQmEditStringList();
  ~TQmEditStringList() override;
  const char *ClassName() const override { return "TQmEditStringList"; }

  int Count() const { return static_cast<int>(FList.size()); }
  int Capacity() const { return FCapacity; }
  // Raises EListError when Value is below the count.
  void SetCapacity(int Value);

  // Line operations. Each runs inside an update; the indexes permitted are given per
  // operation, others raise EQmEditStringList.
  int Add(std::string_view Text);                         // returns the new index
  void Insert(int Index, std::string_view Text);          // 0..Count
  void AddStrings(const std::vector<std::string> &List);
  void InsertLines(int Index, const std::vector<std::string> &List);  // 0..Count
  void AddStrings(const TQmEditStringList &List);         // texts and objects
  void InsertEmptyLines(int Index, int NumLines);         // 0..Count
  void Delete(int Index);                                 // 0..Count-1
  void RemoveLines(int Index, int NumLines);              // 0..Count; cut to the lines present
  void Clear();
  void Exchange(int Index1, int Index2);                  // 0..Count-1

  // The text of a line; empty outside the list.
  std::string Get(int Index) const;
  // True when the byte at 1-based Char of line Index is the trail byte of a double-byte
  // character (IsTrailByteAt), decided as a walk from the line's start decides it; on a
  // long line the walk starts from the nearest of the line's checkpoints, so that the
  // cost does not grow with Char.
  bool IsTrailByte(int Index, int Char) const;
  const std::string &operator[](int Index) const;
  // Index Count (or 0 in an empty list) adds a line.
  void Put(int Index, std::string_view Text);
  void *GetObject(int Index) const;
  void PutObject(int Index, void *Object);
  // The range state at the end of a line; 0 outside the list.
  int LineRangeState(int Index) const;
  void SetLineRangeState(int Index, int Value);

  // Tab expansion, cached per line.
  std::string ExpandedLineText(int Index) const;
  int ExpandedLineLength(int Index) const;
  int LongestLineLength() const;
  int TabWidth() const { return FTabWidth; }
  void SetTabWidth(int Value);

  TQmLineEndKind LineEndKind() const { return FLineEndKind; }
  void SetLineEndKind(TQmLineEndKind Value) { FLineEndKind = Value; }
  bool AppendNewLine() const { return FAppendNewLine; }
  void SetAppendNewLine(bool Value) { FAppendNewLine = Value; }

  // The lines joined with CR LF, without a line end after the last line.
  std::string GetText() const;
  // Takes the whole text, split as a loaded file is (the line-end kind stays).
  void SetText(std::string_view Text);

  // File names are program text. Loading raises EFOpenError when the file cannot be read, and
  // leaves the lines as they were.
  void LoadFromFile(const std::string &FileName);
  void LoadFromStream(std::istream &Stream);
  void SaveToStream(std::ostream &Stream) const;
  void SaveToFile(const std::string &FileName) const;

  // From another line store: texts, objects and range states (or EConvertError).
  void Assign(const TPersistent &Source) override;

  // The log told of every change of the lines (none: nobody is told).
  void SetEditLog(IQmLineEditLog *Log) { FEditLog = Log; }
  // Makes Edit again (Forward) or takes it back. When the lines do not hold what the edit
  // expects to find there, the lines stay as they are and the answer is false. The log is
  // not told of the change.
  bool ApplyEdit(const TQmLineEdit &Edit, bool Forward);

  // Updates nest; OnChanging fires when the outermost begins, OnChange when it ends.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // Runs Body inside one update. When Body returns, the update ends here, and what OnChange
  // raises goes on to the caller. When Body raises, the update is only closed: no handler
  // runs while the exception unwinds, and the change is told when the next update ends (the
  // editor's boundary puts the text back through one). No handler is ever run from a
  // destructor.
  template <class F>
  void Updating(F &&Body) {
    BeginUpdate();
    bool returned = false;
    {
      const TQmScopeExit close([this, &returned] {
        if (!returned && FUpdateCount > 0) --FUpdateCount;
      });
      Body();
      returned = true;
    }
    EndUpdate();
  }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;
  TNotifyEvent OnLinesCleared;
  TQmLinesEvent OnLinesDeleted;
  TQmLinesEvent OnLinesInserted;
  TQmLinesEvent OnLinesChanged;

 private:
  void CheckIndex(int Index, int Last) const;
  void Grow();
  void Reserve(int NewCount);
  void InsertItem(int Index, std::string_view Text);
  std::string ExpandLine(const TQmLineEntry &Line) const;
  void KeepLongestLineAcrossPut(int Index, std::string_view Text);
  void SplitInto(std::string_view Text, bool &SawCr, bool &SawLf);
  bool Logging() const { return FEditLog && !FLogPaused && FEditLog->Logging(); }
  void LogLines(int Index, int RemovedCount, std::vector<std::string> Inserted);
  void LogPut(int Index, std::string_view Text);
  class TLogPause;

  std::vector<TQmLineEntry> FList;
  int FCapacity = 0;
  TQmLineEndKind FLineEndKind = leCrLf;
  bool FAppendNewLine = false;
  mutable int FIndexOfLongestLine = -1;
  int FTabWidth = 8;
  TQmTabExpander FExpandTabs = nullptr;
  int FUpdateCount = 0;
  IQmLineEditLog *FEditLog = nullptr;
  bool FLogPaused = false;
};

// ---------------------------------------------------------------------------------------
// Undo

// What an undo item records. 20 is reported for an empty list and 21 marks a group break;
// the editor sets the meaning of the others.
enum TQmUndoReason : std::uint8_t {
  urInsert = 0,
  urPaste = 1,
  urDragDropInsert = 2,
  urDeleteBackward = 3,  // a selection made backwards was deleted
  urDelete = 4,
  urLineBreak = 5,
  urIndent = 6,
  urUnindent = 7,
  urDeleteBeforeCaret = 8,
  urDeleteAfterCaret = 9,
  urGroupBegin = 10,
  urGroupEnd = 11,
  urPasteBegin = 12,
  urPasteEnd = 13,
  urGroup2Begin = 14,
  urGroup2End = 15,
  urGroup3Begin = 16,
  urGroup3End = 17,
  urCaret = 18,
  urSelection = 19,
  urNothing = 20,
  urGroupBreak = 21,
  urDeleteAll = 22,
  urBlanksAdded = 23,
};

class TQmEditUndoItem : public TPersistent {
 public:
  const char *ClassName() const override { return "TQmEditUndoItem"; }
  // From another item: all its values (the changes of the lines are shared).
  void Assign(const TPersistent &Source) override;

  TQmUndoReason Reason = urNothing;
  TQmSelectionMode SelMode = smNormal;
  TBufferPos StartPoint;
  TBufferPos EndPoint;
  std::string Text;
  std::int32_t SequenceNo = 0;
  // The changes of the lines the item stands for, in the order they were made: undo takes
  // them back from the last, redo makes them again from the first. An item and its mirror
  // on the other list share them. Null for an item that changed no text.
  std::shared_ptr<TQmLineEdits> Edits;
};

class TQmEditUndoList : public TPersistent {
 public:
  const char *ClassName() const override { return "TQmEditUndoList"; }

  // Records a change (nothing while locked) and returns its item (null while locked).
  // Inside a block the item takes the block's sequence number, otherwise the next one; it
  // takes the changes of the lines that wait for that number (AddEdit).
  TQmEditUndoItem *RecordChange(TQmUndoReason Reason, TBufferPos StartPos, TBufferPos EndPos,
                                std::string_view Text, TQmSelectionMode SelMode);
  // The sequence number the next item recorded gets: the open block's, else the next one.
  std::int32_t CurrentSequenceNo() const { return FBlockSequenceNo != 0 ? FBlockSequenceNo : FNextSequenceNo; }
  // A change of the lines made for the change being recorded (nothing while locked outside a
  // block). It goes
  // with the last item when that has the current sequence number (an item of the open block
  // recorded before its change was made); otherwise it waits for the next item recorded with
  // that number. A change that no item takes is dropped.
  void AddEdit(TQmLineEdit Edit);
  // Appends an item as it is (items moved between the undo and the redo list), dropping
  // the oldest steps beyond MaxItems (see Trim); OnItemAdded fires unless it is a group
  // break.
  void PushItem(std::unique_ptr<TQmEditUndoItem> Item);
  // A group-break marker, unless the last item already is one.
  void AppendGroupBreak();

  void OpenBlock();
  void CloseBlock();
  int BlockCount() const { return FBlockCount; }

  TQmEditUndoItem *LastItem() const { return FItems.empty() ? nullptr : FItems.back().get(); }
  std::unique_ptr<TQmEditUndoItem> TakeLastItem();
  bool HasItems() const { return !FItems.empty(); }
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  TQmEditUndoItem *Items(int Index) const { return FItems.at(static_cast<std::size_t>(Index)).get(); }
  void Clear();
  // urNothing for an empty list.
  TQmUndoReason LastReason() const { return FItems.empty() ? urNothing : FItems.back()->Reason; }

  void Lock() { ++FLockCount; }
  void Unlock() {
    if (FLockCount > 0) --FLockCount;
  }
  bool IsLocked() const { return FLockCount > 0; }

  int MaxItems() const { return FMaxItems; }
  void SetMaxItems(int Value);
  // Grouped undo (the editor's eoGroupUndo): a run of the same kind of change is one step.
  bool GroupUndo() const { return FGroupUndo; }
  void SetGroupUndo(bool Value);
  // What a step is, outside a group: whether an undo or a redo that has just replayed an item
  // of Reason and SequenceNo goes on with Next, the item before it on the list. It does for an
  // item of the same sequence number that is no group break, and with grouped undo for one
  // of the same kind of change, except block indents and unindents, which go one at a time.
  // The limit drops steps as replays take them, so that none is ever cut in part.
  bool StepGoesOn(TQmUndoReason Reason, std::int32_t SequenceNo, const TQmEditUndoItem &Next) const;
  bool ItemsDropped() const { return FItemsDropped; }
  std::int32_t NextSequenceNo() const { return FNextSequenceNo; }
  bool Redoing() const { return FRedoing; }
  void SetRedoing(bool Value) { FRedoing = Value; }

  // True remembers the present state as saved; false forgets it when the list is there.
  void SetSavedState(bool Value);
  bool IsAtSavedState() const;

  // From another undo list: every item, counter and flag.
  void Assign(const TPersistent &Source) override;

  TNotifyEvent OnItemAdded;

 private:
  // Drops the oldest steps while the list holds more than MaxItems items. A step goes
  // whole, never in part: an undo of what was left of one would give back a text that never
  // existed. The newest step stays even when it alone holds more items than the limit (the
  // steps before it go), except with a limit of 0, which keeps nothing.
  void Trim();
  // The number of items the oldest step holds (all of them when it is the only one). A group
  // break goes with the step before it, which an undo reaches only by taking the break off:
  // left at the bottom of the list it would keep Undo enabled with nothing to undo.
  std::size_t OldestStepSize();
  // Forgets how far OldestStepSize has looked.
  void RestartStepScan();
  std::vector<std::unique_ptr<TQmEditUndoItem>> FItems;
  // How far OldestStepSize has found the oldest step to go, and the groups still open at that
  // point, so that a step that grows past the limit is not walked again for every item added.
  std::size_t FOldestStepSeen = 0;
  std::vector<TQmUndoReason> FOldestStepGroups;
  TQmLineEdits FPendingEdits;
  std::int32_t FPendingSequenceNo = 0;
  int FMaxItems = 1024;
  bool FGroupUndo = false;
  std::int32_t FNextSequenceNo = 1;
  int FBlockCount = 0;
  std::int32_t FBlockSequenceNo = 0;
  int FLockCount = 0;
  bool FItemsDropped = false;
  bool FRedoing = false;
  std::int32_t FSavedSequenceNo = 0;
};

// ---------------------------------------------------------------------------------------
// Buffered writing

class TQmEditFiler : public TObject {
 public:
  const char *ClassName() const override { return "TQmEditFiler"; }
  TQmLineEndKind LineEndKind() const { return FLineEndKind; }
  void SetLineEndKind(TQmLineEndKind Value) { FLineEndKind = Value; }

 protected:
  std::vector<char> FBuffer = std::vector<char>(16384);
  std::size_t FBufPos = 0;
  TQmLineEndKind FLineEndKind = leLf;
};

// The bytes go to a part file beside the file of the name (a link is followed), which takes
// the name only on Commit, once every byte is written: a save that fails (a full disk, a
// quota, a file-size limit) leaves the file that had the name as it was, byte for byte, and
// no part file beside it.
class TQmEditFileWriter : public TQmEditFiler {
 public:
  // Opens the part file beside the file (its name is program text); EFCreateError when it
  // cannot be made, or when the file there may not be written into (a read-only file, a
  // folder): that file is then left as it is.
  explicit TQmEditFileWriter(const std::string &FileName);
  // Without Commit the part file is removed and the file of the name stays as it was.
  ~TQmEditFileWriter() override;
  const char *ClassName() const override { return "TQmEditFileWriter"; }

  void Write(std::string_view Text);
  // The text and the line end of the writer's kind.
  void WriteLine(std::string_view Text);
  // Writes the buffered bytes to the part file; EWriteError when it does not take them.
  void Flush();
  // Writes the rest and gives the part file the name, keeping the permissions of the file it
  // replaces; EWriteError when the file could not be written whole or not put in place.
  void Commit();

 private:
  void Append(std::string_view Text, std::string_view LineEnd);
  std::string FFileName;
  TFileReplacement FFile;
};
