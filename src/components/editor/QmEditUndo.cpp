// The editor's undo and redo replay, the modified state, bookmarks and marks.
//
// Undo takes items off the undo list in groups (a block's items share a sequence number;
// group begin and end items bracket a paste; with eoGroupUndo runs of the same kind of
// change go together) and puts a mirror item on the redo list for each; Redo replays the
// mirror items and records the changes on the undo list again.
//
// What an item changed in the text is not worked out again from its positions and mode
// when it is replayed: the line store tells every change of its lines, in bytes, as it is
// made, and the item recorded for it keeps them (TQmEditUndoList::AddEdit). Undo takes
// exactly those back, redo makes exactly those again; the positions and the mode only
// place the caret and the block afterwards.
#include <algorithm>

#include "components/editor/QmEdit.h"

namespace {

int Len(const std::string &s) { return static_cast<int>(s.size()); }

bool IsGroupEnd(TQmUndoReason R) {
  return R == urGroupEnd || R == urPasteEnd || R == urGroup2End || R == urGroup3End;
}
bool IsGroupBegin(TQmUndoReason R) {
  return R == urGroupBegin || R == urPasteBegin || R == urGroup2Begin || R == urGroup3Begin;
}
// The begin of an end and the end of a begin.
TQmUndoReason GroupPartner(TQmUndoReason R) {
  return static_cast<TQmUndoReason>(IsGroupEnd(R) ? R - 1 : R + 1);
}

}  // namespace

// ---- marks ---------------------------------------------------------------------------------

TCustomQmEdit *TQmEditMark::GetEdit() {
  if (FEdit && FEdit->Marks().IndexOf(this) < 0) FEdit = nullptr;
  return FEdit;
}

void TQmEditMark::RepaintLine(int L) {
  if (FEdit && L > 0 && FEdit->Marks().IndexOf(this) >= 0) FEdit->InvalidateGutterLines(L, L);
}

void TQmEditMark::SetImage(int Value) {
  ImageIndex = Value;
  if (Visible) RepaintLine(Line);
}

void TQmEditMark::SetLine(int Value) {
  const int old = Line;
  Line = Value;
  if (Visible) {
    if (old > 0) RepaintLine(old);
    RepaintLine(Line);
  }
}

void TQmEditMark::SetVisible(bool Value) {
  Visible = Value;
  RepaintLine(Line);
}

void TQmEditMark::SetInternalImage(bool Value) {
  InternalImage = Value;
  RepaintLine(Line);
}

void TQmEditMarkList::Delete(int Index) {
  FItems.erase(FItems.begin() + Index);
  OnChange(this);
}

std::unique_ptr<TQmEditMark> TQmEditMarkList::Remove(TQmEditMark *Mark) {
  const int i = IndexOf(Mark);
  if (i < 0) return nullptr;
  std::unique_ptr<TQmEditMark> out = std::move(FItems[static_cast<std::size_t>(i)]);
  FItems.erase(FItems.begin() + i);
  OnChange(this);
  return out;
}

int TQmEditMarkList::IndexOf(const TQmEditMark *Mark) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Mark) return static_cast<int>(i);
  return -1;
}

// ---- bookmarks -----------------------------------------------------------------------------

TQmEditMark *TCustomQmEdit::BookMark(int N) const {
  if (N < 0 || N > 9) return nullptr;
  return FBookMarks[static_cast<std::size_t>(N)];
}

void TCustomQmEdit::SetBookMark(int N, int X, int Y) {
  if (N < 0 || N > 9 || Y < 1 || Y > std::max(1, FLines->Count())) return;
  auto mark = std::make_unique<TQmEditMark>(this);
  mark->Line = Y;
  mark->Char = X;
  mark->ImageIndex = N;
  mark->BookmarkNumber = N;
  mark->Visible = true;
  mark->InternalImage = FBookMarkOpt->BookmarkImages() == nullptr;
  TQmEditMark *placed = mark.get();
  OnPlaceBookmark(this, placed);
  if (!placed) return;
  if (placed != mark.get()) mark.reset(placed);
  if (FBookMarks[static_cast<std::size_t>(N)]) ClearBookMark(N);
  FBookMarks[static_cast<std::size_t>(N)] = mark.get();
  FMarks->Add(std::move(mark));
  InvalidateGutterLines(Y, Y);
}

void TCustomQmEdit::ClearBookMark(int N) {
  TQmEditMark *m = BookMark(N);
  if (!m) return;
  OnClearBookmark(this, m);
  const int line = FBookMarks[static_cast<std::size_t>(N)]->Line;
  FBookMarks[static_cast<std::size_t>(N)] = nullptr;
  FMarks->Remove(FMarks->IndexOf(m) >= 0 ? m : nullptr);  // freed here
  InvalidateGutterLines(line, line);
}

void TCustomQmEdit::GotoBookMark(int N) {
  const TQmEditMark *m = BookMark(N);
  if (!m || m->Line > FLines->Count()) return;
  SetCaretXYEx(false, {m->Char, m->Line});
  EnsureCursorPosVisibleEx(true);
  if (HasSelection()) InvalidateSelection();
  FBlockBegin = FBlockEnd = CaretXY();
  StatusChanged(scSelection);
}

// ---- undo lists and the modified state ------------------------------------------------------

void TCustomQmEdit::ClearUndo() {
  FUndoList->Clear();
  FRedoList->Clear();
}

void TCustomQmEdit::LockUndo() {
  FUndoList->Lock();
  FRedoList->Lock();
}

void TCustomQmEdit::UnlockUndo() {
  FUndoList->Unlock();
  FRedoList->Unlock();
}

void TCustomQmEdit::SetMaxUndo(int Value) {
  if (Value < 0) return;
  FUndoList->SetMaxItems(Value);
  FRedoList->SetMaxItems(Value);
}

void TCustomQmEdit::SetModified(bool Value) {
  if (Value == FModified) return;
  FModified = Value;
  if (HasOption(eoGroupUndo) && !Value && FUndoList->HasItems()) FUndoList->AppendGroupBreak();
  FUndoList->SetSavedState(!Value);
  StatusChanged(scModified);
}

void TCustomQmEdit::UpdateModifiedStatus() {
  const bool m = !FUndoList->IsAtSavedState();
  if (m == FModified) return;
  FModified = m;
  StatusChanged(scModified);
}

void TCustomQmEdit::ClearAll() {
  FLines->Clear();
  FMarks->Clear();
  FBookMarks.fill(nullptr);
  FUndoList->Clear();
  FRedoList->Clear();
  SetModified(false);
}

// ---- undo ----------------------------------------------------------------------------------

std::string TCustomQmEdit::UndoSelText() const {
  // A column block is kept as the lines hold it: the blanks that pad a copy past the
  // ends of short lines were never there and must not come back.
  return SelText(false);
}

// A column block takes the same columns of every line it covers, counted from the start of
// the line, also where word wrap shows the line in several rows.
int TCustomQmEdit::LineColumn(const TBufferPos &P) const {
  return CharIndexToColumn(P.Char, FTabWidth, (*FLines)[P.Line - 1]);
}

int TCustomQmEdit::BlockLeftColumn(const TBufferPos &A, const TBufferPos &B) const {
  return std::min(LineColumn(A), LineColumn(B));
}

std::pair<int, int> TCustomQmEdit::ColumnBlockColumns() const {
  const int a = LineColumn(BlockStart()), b = LineColumn(BlockFinish());
  return {std::min(a, b), std::max(a, b)};
}

std::pair<int, int> TCustomQmEdit::ColumnBlockBytes(std::string_view Line, std::pair<int, int> Columns) const {
  return {ColumnBlockChar(Line, Columns.first, FTabWidth), ColumnBlockChar(Line, Columns.second, FTabWidth)};
}

// ---- the line store's changes -----------------------------------------------------------------

bool TCustomQmEdit::Logging() const { return !FReplaying; }

void TCustomQmEdit::LineEdited(TQmLineEdit Edit) { FUndoList->AddEdit(std::move(Edit)); }

// Items recorded before lead to a text that is no longer there.
void TCustomQmEdit::TextReplaced() { ClearUndo(); }

// One change made again or taken back; the marks follow the lines it adds or takes away.
bool TCustomQmEdit::ReplayEdit(const TQmLineEdit &Edit, bool Forward) {
  if (!FLines->ApplyEdit(Edit, Forward)) return false;
  if (Edit.Byte < 0) {
    const int removed = static_cast<int>((Forward ? Edit.RemovedLines : Edit.InsertedLines).size());
    const int inserted = static_cast<int>((Forward ? Edit.InsertedLines : Edit.RemovedLines).size());
    if (removed > 0) DoLinesDeleted(Edit.Line + 1, removed);
    if (inserted > 0) DoLinesInserted(Edit.Line + 1, inserted);
  }
  return true;
}

// Makes the changes of an item again (Forward) or takes them back, all or none: when one
// does not fit the lines, those done already are undone again and the answer is false.
// The changes done are noted for the step (FReplayed), which may have to take them back.
bool TCustomQmEdit::ReplayEdits(const std::shared_ptr<TQmLineEdits> &Edits, bool Forward) {
  if (!Edits || Edits->empty()) return true;
  const std::size_t n = Edits->size();
  auto at = [&](std::size_t k) -> const TQmLineEdit & { return (*Edits)[Forward ? k : n - 1 - k]; };
  for (std::size_t k = 0; k < n; ++k) {
    if (ReplayEdit(at(k), Forward)) continue;
    while (k-- > 0) ReplayEdit(at(k), !Forward);
    return false;
  }
  FReplayed.push_back({Edits, Forward});
  return true;
}

void TCustomQmEdit::AddRedo(const TQmEditUndoItem &Item, TBufferPos Start, TBufferPos End) {
  auto item = std::make_unique<TQmEditUndoItem>();
  item->Reason = Item.Reason;
  item->StartPoint = Start;
  item->EndPoint = End;
  item->Text = Item.Text;
  item->SelMode = Item.SelMode;
  item->SequenceNo = FUndoSequence;
  item->Edits = Item.Edits;
  FRedoList->PushItem(std::move(item));
}

// The mirror of a redone item on the undo list, in the redo's block.
void TCustomQmEdit::AddUndo(const TQmEditUndoItem &Item, TBufferPos Start, TBufferPos End) {
  if (TQmEditUndoItem *item = FUndoList->RecordChange(Item.Reason, Start, End, Item.Text, Item.SelMode))
    item->Edits = Item.Edits;
}

// Sets the block as it stands, without collapsing, in the given mode. The ends are only
// held to the lines there are: an item may reach beyond the text it is replayed on (one
// recorded for a line before the first, or after lines that a later change took away),
// and is then replayed on what is there rather than on lines that do not exist.
void TCustomQmEdit::SelectRaw(TBufferPos Begin, TBufferPos End, TQmSelectionMode Mode) {
  const int last = std::max(1, FLines->Count());
  for (TBufferPos *p : {&Begin, &End}) {
    p->Line = std::clamp(p->Line, 1, last);
    p->Char = std::max(p->Char, 1);
  }
  InvalidateSelection();
  FBlockBegin = Begin;
  FBlockEnd = End;
  FActiveSelectionMode = Mode;
  InvalidateSelection();
  StatusChanged(scSelection);
}

// After a replay the caret and the block ends stand at the start of a character, never on
// its second byte, whatever the positions the items kept.
void TCustomQmEdit::KeepOnCharacters() {
  auto onChar = [this](TBufferPos p) {
    p.Line = std::clamp(p.Line, 1, std::max(1, FLines->Count()));
    p.Char = std::max(p.Char, 1);
    if (p.Char <= Len((*FLines)[p.Line - 1]) && FLines->IsTrailByte(p.Line - 1, p.Char)) --p.Char;
    return p;
  };
  FBlockBegin = onChar(FBlockBegin);
  FBlockEnd = onChar(FBlockEnd);
  const TBufferPos caret = onChar(CaretXY());
  if (!(caret == CaretXY())) InternalSetCaretXY(caret);
}

// Runs one undo or redo step. The items it moves between the lists would each signal a
// change, and those it records inside the redo's block none at all (a replayed paste ends
// with a group marker that keeps its old sequence number, so the block's close finds
// nothing of its own); instead the step signals once, when it changed the text, and
// ReplayStep tells whether it did.
//
// A step whose changes do not fit the text (the text was changed without them being told)
// is refused whole: what it did already is taken back, the caret and block are put back,
// and both lists are cleared, since their items no longer lead to texts that were there.
template <class F>
bool TCustomQmEdit::ReplayStep(F &&Step) {
  const std::uint64_t changes = FTextChanges;
  const bool outer = FReplaying;
  FReplaying = true;
  const TQmScopeExit restore([this, outer] { FReplaying = outer; });
  const TBufferPos caret = CaretXY(), begin = FBlockBegin, end = FBlockEnd;
  const TQmSelectionMode mode = FActiveSelectionMode;
  FReplayed.clear();
  const TQmScopeExit forget([this] { FReplayed.clear(); });
  WithPaintLock([&] {
    if (Step()) {
      KeepOnCharacters();
      return;
    }
    for (auto it = FReplayed.rbegin(); it != FReplayed.rend(); ++it) {
      const TQmLineEdits &edits = *it->first;
      const bool forward = !it->second;
      for (std::size_t k = 0; k < edits.size(); ++k) ReplayEdit(edits[forward ? k : edits.size() - 1 - k], forward);
    }
    ClearUndo();
    SelectRaw(begin, end, mode);
    InternalSetCaretXY(caret);
    KeepOnCharacters();
  });
  return FTextChanges != changes;
}

void TCustomQmEdit::Undo() {
  if (FReadOnly) return;
  if (FUndoList->LastReason() == urGroupBreak) FRedoList->PushItem(FUndoList->TakeLastItem());
  const TQmEditUndoItem *first = FUndoList->LastItem();
  if (!first) return;
  const std::int32_t savedSeq = FUndoSequence;
  FUndoSequence = first->SequenceNo;
  const TQmScopeExit restore([&] { FUndoSequence = savedSeq; });
  const bool changed = ReplayStep([&] { return ReplayGroup(*FUndoList, true); });
  UpdateModifiedStatus();
  if (changed) OnChange(this);
}

// Replays the items of one undo (or redo) step from the end of List, which holds at least
// one. A group opened by its end item (its begin item when redoing) runs to its matching
// partner, that one included, and no further: the begin item carries the step's sequence
// number too, and must not carry the replay on into the changes before the group. Otherwise
// the step runs on as the list says a step does (TQmEditUndoList::StepGoesOn), the limit
// keeping the same steps whole: with eoGroupUndo a step joined for its kind of change goes
// whole, with the items of its other kinds, since stopping inside it would leave a text that
// never was. False when an item did not fit the text.
bool TCustomQmEdit::ReplayGroup(TQmEditUndoList &List, bool Undoing) {
  const TQmUndoReason first = List.LastReason();
  const bool group = Undoing ? IsGroupEnd(first) : IsGroupBegin(first);
  const TQmUndoReason partner = GroupPartner(first);
  auto replayOne = [&] { return Undoing ? UndoItem() : RedoItem(); };
  int depth = 0;
  for (;;) {
    const TQmUndoReason done = List.LastItem()->Reason;
    const std::int32_t doneSeq = List.LastItem()->SequenceNo;
    if (!replayOne()) return false;
    const TQmEditUndoItem *next = List.LastItem();
    if (!next) return true;
    if (group) {
      if (next->Reason == first) ++depth;
      if (next->Reason == partner && depth-- == 0) return replayOne();
      continue;
    }
    if (!List.StepGoesOn(done, doneSeq, *next)) return true;
  }
}

bool TCustomQmEdit::UndoItem() {
  std::unique_ptr<TQmEditUndoItem> item = FUndoList->TakeLastItem();
  if (!item) return true;
  if (!ReplayEdits(item->Edits, false)) return false;
  const TQmSelectionMode mode = item->SelMode;
  const TBufferPos start = item->StartPoint, end = item->EndPoint;
  WithScrollPastEol([&] {
    FActiveSelectionMode = mode;
    switch (item->Reason) {
      case urInsert:
      case urPaste:
      case urDragDropInsert:
      case urBlanksAdded:
        AddRedo(*item, start, end);
        SetCaretXY(start);
        break;
      case urDeleteBackward:
      case urDelete:
      case urDeleteBeforeCaret:
      case urDeleteAfterCaret:
      case urDeleteAll: {
        AddRedo(*item, start, end);
        const bool toStart = item->Reason == urDeleteBackward || item->Reason == urDeleteAfterCaret;
        InternalSetCaretXY(toStart ? start : end);
        if (item->Reason == urDeleteAll) {
          InternalSetCaretXY({1, 1});
          SelectRaw({1, 1}, {1, 1}, mode);
        } else if (item->Reason == urDeleteBackward || item->Reason == urDelete) {
          SelectRaw(start, end, mode);
        } else {
          SelectRaw(CaretXY(), CaretXY(), mode);
        }
        EnsureCursorPosVisible();
        break;
      }
      case urLineBreak:
        AddRedo(*item, start, end);
        InternalSetCaretXY(start);
        SelectRaw(CaretXY(), CaretXY(), mode);
        break;
      case urIndent:
        AddRedo(*item, start, end);
        InternalSetCaretXY(end);
        SelectRaw(start, end, mode);
        break;
      case urUnindent:
        AddRedo(*item, start, end);
        InternalSetCaretXY(start);
        SelectRaw(start, end, mode);
        break;
      case urCaret:
        AddRedo(*item, CaretXY(), CaretXY());
        InternalSetCaretXY(start);
        break;
      case urSelection:
        AddRedo(*item, FBlockBegin, FBlockEnd);
        SelectRaw(start, end, mode);
        break;
      default:
        // Group markers travel to the redo list as they are.
        AddRedo(*item, start, end);
        break;
    }
  });
  return true;
}

// ---- redo ----------------------------------------------------------------------------------

void TCustomQmEdit::Redo() {
  if (FReadOnly) return;
  if (!FRedoList->HasItems()) return;
  const bool changed = ReplayStep([&] {
    FUndoList->SetRedoing(true);
    const TQmScopeExit redoing([this] { FUndoList->SetRedoing(false); });
    // The changes of one redo form one block on the undo list, so that they undo together.
    const TQmUndoBlock block(*this);
    return ReplayGroup(*FRedoList, false);
  });
  if (FRedoList->LastReason() == urGroupBreak) FUndoList->PushItem(FRedoList->TakeLastItem());
  UpdateModifiedStatus();
  if (changed) OnChange(this);
}

bool TCustomQmEdit::RedoItem() {
  std::unique_ptr<TQmEditUndoItem> item = FRedoList->TakeLastItem();
  if (!item) return true;
  const TQmSelectionMode mode = item->SelMode;
  const TBufferPos start = item->StartPoint, end = item->EndPoint;
  // A column block deleted leaves the caret at its left edge on its last line: the edge as
  // the block stood before the deletion.
  const int leftColumn = mode == smColumn ? BlockLeftColumn(start, end) : 1;
  if (!ReplayEdits(item->Edits, true)) return false;
  WithScrollPastEol([&] {
    FActiveSelectionMode = mode;
    switch (item->Reason) {
      case urInsert:
      case urPaste:
      case urDragDropInsert:
        AddUndo(*item, start, end);
        InternalSetCaretXY(end);
        if (item->Reason == urDragDropInsert)
          SelectRaw(start, end, mode);
        else
          SelectRaw(CaretXY(), CaretXY(), mode);
        break;
      case urDeleteBackward:
      case urDeleteAfterCaret:
      case urDelete:
      case urDeleteBeforeCaret:
      case urDeleteAll: {
        AddUndo(*item, start, end);
        // The caret stays where the deletion left it, as the first run did: at the start of a
        // normal block, in column 1 of a line block, at the left edge of a column block.
        const TBufferPos s = EarlierPoint(start, end);
        if (item->Reason == urDeleteAll)
          InternalSetCaretXY({1, 1});
        else if (mode == smLine)
          InternalSetCaretXY({1, s.Line});
        else if (mode == smColumn)
          InternalSetCaretXY({ColumnBlockChar(FLines->Get(end.Line - 1), leftColumn, FTabWidth), end.Line});
        else
          InternalSetCaretXY(s);
        SelectRaw(CaretXY(), CaretXY(), mode);
        break;
      }
      case urLineBreak:
        AddUndo(*item, start, end);
        InternalSetCaretXY(end);
        SelectRaw(CaretXY(), CaretXY(), mode);
        break;
      case urIndent:
        AddUndo(*item, start, end);
        InternalSetCaretXY(end);
        SelectRaw(start, end, mode);
        break;
      case urUnindent: {
        AddUndo(*item, start, end);
        if (mode == smColumn) break;
        // The block's ends go left with the text the unindent took from their lines.
        const TBufferPos s = EarlierPoint(start, end), f = s == start ? end : start;
        const std::vector<std::string> pieces = SplitTextLines(item->Text);
        const int firstLen = Len(pieces.front());
        const int lastLen = static_cast<int>(pieces.size()) > f.Line - s.Line ? Len(pieces.back()) : 0;
        const TBufferPos ns{std::max(1, s.Char - firstLen), s.Line}, nf{std::max(1, f.Char - lastLen), f.Line};
        InternalSetCaretXY(start == s ? ns : nf);
        SelectRaw(start == s ? ns : nf, start == s ? nf : ns, mode);
        break;
      }
      case urCaret:
        AddUndo(*item, CaretXY(), CaretXY());
        InternalSetCaretXY(start);
        break;
      case urSelection:
        AddUndo(*item, FBlockBegin, FBlockEnd);
        SelectRaw(start, end, mode);
        break;
      case urBlanksAdded:
        AddUndo(*item, start, end);
        InternalSetCaretXY(start);
        SelectRaw(CaretXY(), CaretXY(), mode);
        break;
      default:
        FUndoList->PushItem(std::move(item));
        break;
    }
  });
  return true;
}
