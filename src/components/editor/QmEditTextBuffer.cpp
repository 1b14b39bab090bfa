// The SQL editor's line store, its undo list and the buffered file writer.
#include "components/editor/QmEditTextBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "platform/fspath.h"

// Any kind other than LF or CR gives CR LF.
std::string_view LineEndText(TQmLineEndKind Kind) {
  switch (Kind) {
    case leLf: return "\n";
    case leCr: return "\r";
    default: return "\r\n";
  }
}

// ---------------------------------------------------------------------------------------
// Line store

// Keeps the log from being told of the changes made while it lives (a change being taken
// back or made again, a text set anew).
class TQmEditStringList::TLogPause {
 public:
  // The earlier pause state is kept and put back, so pauses may nest: an inner pause ending does
  // not resume logging under an outer one.
  explicit TLogPause(TQmEditStringList &List) : FList(List), FWas(List.FLogPaused) { FList.FLogPaused = true; }
  ~TLogPause() { FList.FLogPaused = FWas; }
  TLogPause(const TLogPause &) = delete;
  TLogPause &operator=(const TLogPause &) = delete;

 private:
  TQmEditStringList &FList;
  bool FWas;
};

namespace {

// The number of bytes A and B begin with alike, compared eight at a time: a key typed into a
// line of a megabyte compares the line before and after it.
std::size_t CommonPrefix(std::string_view A, std::string_view B) {
  const std::size_t n = std::min(A.size(), B.size());
  std::size_t i = 0;
  // memcpy reads eight bytes at any alignment. At the first word that differs, the byte loop below
  // finds the exact byte.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, A.data() + i, 8);
    std::memcpy(&b, B.data() + i, 8);
    if (a != b) break;
  }
  while (i < n && A[i] == B[i]) ++i;
  return i;
}

// The number of bytes, at most Limit, that A and B end with alike.
std::size_t CommonSuffix(std::string_view A, std::string_view B, std::size_t Limit) {
  // The limit keeps the suffix out of bytes already counted in the prefix: "aa" against "aaa"
  // share a two-byte prefix, which leaves a limit of 0.
  const std::size_t n = std::min({A.size(), B.size(), Limit});
  const char *a = A.data() + A.size(), *b = B.data() + B.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a - i - 8, 8);
    std::memcpy(&y, b - i - 8, 8);
    if (x != y) break;
  }
  while (i < n && a[-1 - static_cast<std::ptrdiff_t>(i)] == b[-1 - static_cast<std::ptrdiff_t>(i)]) ++i;
  return i;
}

}  // namespace

TQmEditStringList::TQmEditStringList() : FExpandTabs(SelectTabExpander(8)) {}

TQmEditStringList::~TQmEditStringList() {
  OnChange = nullptr;
  OnChanging = nullptr;
  OnLinesCleared = nullptr;
  OnLinesDeleted = nullptr;
  OnLinesInserted = nullptr;
  OnLinesChanged = nullptr;
}

void TQmEditStringList::CheckIndex(int Index, int Last) const {
  if (Index < 0 || Index > Last)
    throw EQmEditStringList("Invalid stringlist index " + std::to_string(Index));
}

void TQmEditStringList::SetCapacity(int Value) {
  if (Value < Count()) throw EListError("Stringlist capacity cannot be smaller than count");
  FCapacity = Value;
  FList.reserve(static_cast<std::size_t>(Value));
}

void TQmEditStringList::Grow() {
  // Growth is a quarter once past 64 entries, otherwise 16: a capacity of 100 becomes 125.
  int delta = FCapacity > 64 ? FCapacity / 4 : 16;
  SetCapacity(FCapacity + delta);
}

void TQmEditStringList::Reserve(int NewCount) {
  // Rounded up to a multiple of 16: 37 lines reserve 48.
  if (NewCount > FCapacity) SetCapacity((NewCount + 15) / 16 * 16);
}

void TQmEditStringList::BeginUpdate() {
  // Counted once OnChanging has gone through: an update whose notice failed never began.
  if (FUpdateCount == 0) OnChanging(this);
  ++FUpdateCount;
}

void TQmEditStringList::EndUpdate() {
  // An EndUpdate with no open update is ignored; only the close of the last open one fires
  // OnChange.
  if (FUpdateCount > 0 && --FUpdateCount == 0) OnChange(this);
}

void TQmEditStringList::LogLines(int Index, int RemovedCount, std::vector<std::string> Inserted) {
  TQmLineEdit e;
  e.Line = Index;
  // The removed lines are copied from the list as it stands, so every caller logs before it
  // changes anything.
  for (int i = Index; i < Index + RemovedCount; ++i) e.RemovedLines.push_back(FList[static_cast<std::size_t>(i)].Text);
  e.InsertedLines = std::move(Inserted);
  FEditLog->LineEdited(std::move(e));
}

// Only the bytes that differ are told: the common start and end of the old and new text stay.
void TQmEditStringList::LogPut(int Index, std::string_view Text) {
  const std::string &old = FList[static_cast<std::size_t>(Index)].Text;
  const std::size_t head = CommonPrefix(old, Text);
  // Example: "select a from t" becoming "select ab from t" gives head 8, a limit of 7 and tail "
  // from t" of 7. It is logged as "b" inserted at byte 8 with nothing removed.
  const std::size_t tail = CommonSuffix(old, Text, std::min(old.size(), Text.size()) - head);
  // Identical text logs nothing.
  if (head + tail == old.size() && head + tail == Text.size()) return;
  TQmLineEdit e;
  e.Line = Index;
  e.Byte = static_cast<int>(head);
  e.Removed = old.substr(head, old.size() - head - tail);
  e.Inserted = std::string(Text.substr(head, Text.size() - head - tail));
  FEditLog->LineEdited(std::move(e));
}

bool TQmEditStringList::ApplyEdit(const TQmLineEdit &Edit, bool Forward) {
  // The replay goes through the list's own setters, and the pause keeps it out of the log.
  const TLogPause pause(*this);
  // A Byte of zero or more marks an edit inside one line; otherwise whole lines were removed and
  // inserted at Line.
  if (Edit.Byte >= 0) {
    // Forward replays the change, so the removed text must be present and the inserted text goes
    // in. Backward takes it back the other way.
    const std::string &want = Forward ? Edit.Removed : Edit.Inserted;
    const std::string &put = Forward ? Edit.Inserted : Edit.Removed;
    if (Edit.Line < 0 || Edit.Line >= Count()) return false;
    const std::string &line = FList[static_cast<std::size_t>(Edit.Line)].Text;
    const std::size_t at = static_cast<std::size_t>(Edit.Byte);
    // The line must still hold the expected bytes at that place; otherwise false is returned and
    // nothing changes.
    if (at > line.size() || line.size() - at < want.size() || line.compare(at, want.size(), want) != 0) return false;
    std::string next;
    next.reserve(line.size() - want.size() + put.size());
    next.append(line, 0, at).append(put).append(line, at + want.size());
    Put(Edit.Line, next);
    return true;
  }
  const std::vector<std::string> &want = Forward ? Edit.RemovedLines : Edit.InsertedLines;
  const std::vector<std::string> &put = Forward ? Edit.InsertedLines : Edit.RemovedLines;
  const int n = static_cast<int>(want.size());
  // Line may equal Count for lines inserted at the end. Every expected line must match before any
  // line is touched.
  if (Edit.Line < 0 || Edit.Line > Count() || Count() - Edit.Line < n) return false;
  for (int i = 0; i < n; ++i)
    if (FList[static_cast<std::size_t>(Edit.Line + i)].Text != want[static_cast<std::size_t>(i)]) return false;
  Updating([&] {
    RemoveLines(Edit.Line, n);
    InsertLines(Edit.Line, put);
  });
  return true;
}

// No index check, log or notice happens here; the callers do those.
void TQmEditStringList::InsertItem(int Index, std::string_view Text) {
  if (Count() == FCapacity) Grow();
  TQmLineEntry e;
  e.Text.assign(Text);
  FList.insert(FList.begin() + Index, std::move(e));
  // Any insert may move the longest line's index, so it is measured again when next asked.
  FIndexOfLongestLine = -1;
}

int TQmEditStringList::Add(std::string_view Text) {
  int index = Count();
  Insert(index, Text);
  return index;
}

void TQmEditStringList::Insert(int Index, std::string_view Text) {
  CheckIndex(Index, Count());
  if (Logging()) LogLines(Index, 0, {std::string(Text)});
  Updating([&] {
    InsertItem(Index, Text);
    OnLinesInserted(this, Index, 1);
  });
}

void TQmEditStringList::AddStrings(const std::vector<std::string> &List) { InsertLines(Count(), List); }

void TQmEditStringList::InsertLines(int Index, const std::vector<std::string> &List) {
  CheckIndex(Index, Count());
  if (List.empty()) return;
  if (Logging()) LogLines(Index, 0, List);
  Updating([&] {
    Reserve(Count() + static_cast<int>(List.size()));
    std::vector<TQmLineEntry> entries(List.size());
    for (std::size_t i = 0; i < List.size(); ++i) entries[i].Text = List[i];
    FList.insert(FList.begin() + Index, std::make_move_iterator(entries.begin()),
                 std::make_move_iterator(entries.end()));
    FIndexOfLongestLine = -1;
    OnLinesInserted(this, Index, static_cast<int>(List.size()));
  });
}

void TQmEditStringList::AddStrings(const TQmEditStringList &List) {
  if (List.Count() == 0) return;
  if (Logging()) {
    std::vector<std::string> texts;
    for (const TQmLineEntry &e : List.FList) texts.push_back(e.Text);
    LogLines(Count(), 0, std::move(texts));
  }
  Updating([&] {
    int first = Count(), n = List.Count();
    Reserve(first + n);
    for (int i = 0; i < n; ++i) {
      TQmLineEntry e;
      e.Text = List.FList[static_cast<std::size_t>(i)].Text;
      // Each line's Data pointer is copied with its text, but range states are not; Assign copies
      // those.
      e.Data = List.FList[static_cast<std::size_t>(i)].Data;
      FList.push_back(std::move(e));
    }
    FIndexOfLongestLine = -1;
    OnLinesInserted(this, first, n);
  });
}

void TQmEditStringList::InsertEmptyLines(int Index, int NumLines) {
  CheckIndex(Index, Count());
  if (NumLines <= 0) return;
  // A run of empty lines is logged as that many empty strings.
  if (Logging()) LogLines(Index, 0, std::vector<std::string>(static_cast<std::size_t>(NumLines)));
  Updating([&] {
    Reserve(Count() + NumLines);
    FList.insert(FList.begin() + Index, static_cast<std::size_t>(NumLines), TQmLineEntry{});
    FIndexOfLongestLine = -1;
    OnLinesInserted(this, Index, NumLines);
  });
}

void TQmEditStringList::Delete(int Index) {
  CheckIndex(Index, Count() - 1);
  if (Logging()) LogLines(Index, 1, {});
  Updating([&] {
    FList.erase(FList.begin() + Index);
    FIndexOfLongestLine = -1;
    OnLinesDeleted(this, Index, 1);
  });
}

void TQmEditStringList::RemoveLines(int Index, int NumLines) {
  CheckIndex(Index, Count());
  // The count is cut to the lines that exist, and an Index equal to Count removes nothing.
  NumLines = std::min(NumLines, Count() - Index);
  if (NumLines <= 0) return;
  if (Logging()) LogLines(Index, NumLines, {});
  Updating([&] {
    FList.erase(FList.begin() + Index, FList.begin() + Index + NumLines);
    FIndexOfLongestLine = -1;
    OnLinesDeleted(this, Index, NumLines);
  });
}

void TQmEditStringList::Clear() {
  if (!FList.empty()) {
    Updating([&] {
      FList.clear();
      // The storage is released too, and the capacity count follows it.
      FList.shrink_to_fit();
      FCapacity = 0;
      FIndexOfLongestLine = -1;
      OnLinesCleared(this);
    });
  }
  FIndexOfLongestLine = -1;
}

void TQmEditStringList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1, Count() - 1);
  CheckIndex(Index2, Count() - 1);
  if (Index1 == Index2) return;
  if (Logging()) {
    // The swap is logged as two puts, taken before it so that each compares against the text its
    // line holds now.
    LogPut(Index1, FList[static_cast<std::size_t>(Index2)].Text);
    LogPut(Index2, FList[static_cast<std::size_t>(Index1)].Text);
  }
  Updating([&] {
    std::swap(FList[static_cast<std::size_t>(Index1)], FList[static_cast<std::size_t>(Index2)]);
    // The longest-line index follows its line to the new place.
    if (FIndexOfLongestLine == Index1)
      FIndexOfLongestLine = Index2;
    else if (FIndexOfLongestLine == Index2)
      FIndexOfLongestLine = Index1;
  });
}

std::string TQmEditStringList::Get(int Index) const {
  // Out of range gives an empty string instead of an exception; operator[] returns one shared
  // empty string for the same case.
  if (Index < 0 || Index >= Count()) return {};
  return FList[static_cast<std::size_t>(Index)].Text;
}

const std::string &TQmEditStringList::operator[](int Index) const {
  static const std::string empty;
  if (Index < 0 || Index >= Count()) return empty;
  return FList[static_cast<std::size_t>(Index)].Text;
}

bool TQmEditStringList::IsTrailByte(int Index, int Char) const {
  // Below this length a walk from the start costs less than keeping checkpoints.
  constexpr std::size_t kCheckpointedLength = 4096;
  if (Index < 0 || Index >= Count()) return false;
  const TQmLineEntry &e = FList[static_cast<std::size_t>(Index)];
  if (e.Text.size() < kCheckpointedLength) return IsTrailByteAt(e.Text, Char);
  // Char counts from 1, so Char 1 is checked at index 0. Outside 1..size nothing is a trail byte.
  if (Char < 1 || static_cast<std::size_t>(Char) > e.Text.size()) return false;
  // The boundary index is built on the first ask and kept with the line until Put replaces its
  // text.
  if (!e.Boundaries) e.Boundaries = std::make_shared<const cp932::BoundaryIndex>(e.Text);
  return !e.Boundaries->IsCharBoundary(e.Text, static_cast<std::size_t>(Char) - 1);
}

void TQmEditStringList::Put(int Index, std::string_view Text) {
  // A put one past the end appends a line.
  if (Index == Count()) {
    Add(Text);
    return;
  }
  CheckIndex(Index, Count() - 1);
  if (Logging()) LogPut(Index, Text);
  Updating([&] {
    // This runs before the text is replaced, since it measures the longest line as it was.
    KeepLongestLineAcrossPut(Index, Text);
    TQmLineEntry &e = FList[static_cast<std::size_t>(Index)];
    e.Text.assign(Text);
    // The new text's tabs and width stay unknown until next measured.
    e.Flags = qlfExpandedUnknown;
    e.Boundaries.reset();
    OnLinesChanged(this, Index, 1);
  });
}

void *TQmEditStringList::GetObject(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FList[static_cast<std::size_t>(Index)].Data;
}

void TQmEditStringList::PutObject(int Index, void *Object) {
  CheckIndex(Index, Count() - 1);
  FList[static_cast<std::size_t>(Index)].Data = Object;
}

int TQmEditStringList::LineRangeState(int Index) const {
  if (Index < 0 || Index >= Count()) return 0;
  return FList[static_cast<std::size_t>(Index)].RangeState;
}

void TQmEditStringList::SetLineRangeState(int Index, int Value) {
  CheckIndex(Index, Count() - 1);
  FList[static_cast<std::size_t>(Index)].RangeState = Value;
}

std::string TQmEditStringList::ExpandLine(const TQmLineEntry &Line) const {
  bool hasTabs = false;
  std::string expanded;
  // The expander reports whether it met a tab. An empty line counts as tab-free with a length of
  // 0.
  if (!Line.Text.empty()) expanded = FExpandTabs(Line.Text, FTabWidth, hasTabs);
  // The width and tab flag are stored on the entry through a const reference, so each line is
  // measured once per change.
  Line.ExpandedLength = static_cast<std::int32_t>(expanded.size());
  Line.Flags = hasTabs ? qlfHasTabs : qlfHasNoTabs;
  return expanded;
}

std::string TQmEditStringList::ExpandedLineText(int Index) const {
  if (Index < 0 || Index >= Count()) return {};
  const TQmLineEntry &e = FList[static_cast<std::size_t>(Index)];
  // A line known to have no tabs is its own expansion; any other line is expanded again on every
  // call.
  if (e.Flags & qlfHasNoTabs) return e.Text;
  return ExpandLine(e);
}

int TQmEditStringList::ExpandedLineLength(int Index) const {
  if (Index < 0 || Index >= Count()) return 0;
  const TQmLineEntry &e = FList[static_cast<std::size_t>(Index)];
  if (e.Flags & qlfExpandedUnknown) ExpandLine(e);
  return e.ExpandedLength;
}

// The scroll range asks for the longest line after every keystroke: a line without tabs is as
// wide as its bytes, so a typed character keeps the answer known instead of walking every line.
// Only a tab, or the longest line getting shorter, makes the next ask measure them all again.
void TQmEditStringList::KeepLongestLineAcrossPut(int Index, std::string_view Text) {
  if (FIndexOfLongestLine < 0) return;
  const int longest = ExpandedLineLength(FIndexOfLongestLine);
  const int width = static_cast<int>(Text.size());
  if (Text.find('\t') != std::string_view::npos || (Index == FIndexOfLongestLine && width < longest))
    FIndexOfLongestLine = -1;
  else if (width > longest)
    FIndexOfLongestLine = Index;
}

int TQmEditStringList::LongestLineLength() const {
  if (FList.empty()) return 0;
  if (FIndexOfLongestLine < 0) {
    // Starting below zero makes the first line the answer even when every line is empty; on ties
    // the first line wins.
    int best = -1;
    for (int i = 0; i < Count(); ++i) {
      int len = ExpandedLineLength(i);
      if (len > best) {
        best = len;
        FIndexOfLongestLine = i;
      }
    }
  }
  return ExpandedLineLength(FIndexOfLongestLine);
}

void TQmEditStringList::SetTabWidth(int Value) {
  if (Value == FTabWidth) return;
  FTabWidth = Value;
  FExpandTabs = SelectTabExpander(Value);
  FIndexOfLongestLine = -1;
  // Every line's width becomes unknown, and no line counts as tab-free until measured again.
  for (TQmLineEntry &e : FList)
    e.Flags = static_cast<std::uint8_t>((e.Flags & ~qlfHasNoTabs) | qlfExpandedUnknown);
}

std::string TQmEditStringList::GetText() const {
  std::size_t size = 0;
  // Two bytes are reserved per line for the CR LF joins. This text always uses CR LF whatever
  // FLineEndKind is, with none after the last line.
  for (const TQmLineEntry &e : FList) size += e.Text.size() + 2;
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < FList.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += FList[i].Text;
  }
  return text;
}

// Splits at CR, LF and CR LF in one pass and appends the lines; with AppendNewLine false a
// final line end shows as an empty last line.
void TQmEditStringList::SplitInto(std::string_view Text, bool &SawCr, bool &SawLf) {
  SawCr = SawLf = false;
  const int first = Count();
  const char *p = Text.data(), *end = Text.data() + Text.size();
  // Room for every line at once, so the records are never moved while loading.
  const auto ends = std::count_if(p, end, [](char c) { return c == '\r' || c == '\n'; });
  Reserve(first + static_cast<int>(ends) + 1);
  auto add = [&](const char *from, const char *to) {
    if (Count() == FCapacity) Grow();
    FList.emplace_back().Text.assign(from, to);
  };
  while (p < end) {
    const char *q = p;
    while (q < end && *q != '\r' && *q != '\n') ++q;
    if (q == end) {
      add(p, q);
      break;
    }
    add(p, q);
    // A CR LF is one line end and sets both flags.
    if (*q == '\r') {
      SawCr = true;
      if (q + 1 < end && q[1] == '\n') {
        SawLf = true;
        ++q;
      }
    } else {
      SawLf = true;
    }
    p = q + 1;
  }
  // "a\r\nb\n" gives "a" and "b", plus an empty third line when FAppendNewLine is false. When it
  // is true, saving puts the final end back instead.
  if (!FAppendNewLine && !Text.empty() && (Text.back() == '\r' || Text.back() == '\n'))
    add(end, end);
  FIndexOfLongestLine = -1;
  if (Count() > first) OnLinesInserted(this, first, Count() - first);
}

void TQmEditStringList::SetText(std::string_view Text) {
  {
    // Loading is not an edit, so the log is paused and then told that the whole text was replaced.
    const TLogPause pause(*this);
    Updating([&] {
      Clear();
      bool cr, lf;
      SplitInto(Text, cr, lf);
    });
  }
  if (FEditLog) FEditLog->TextReplaced();
}

void TQmEditStringList::LoadFromStream(std::istream &Stream) {
  Stream.clear();
  Stream.seekg(0, std::ios::end);
  // tellg gives -1 for a stream that cannot seek, which is handled below.
  const std::streamoff size = Stream.tellg();
  Stream.seekg(0);
  std::string data;
  if (size > 0) {
    data.resize(static_cast<std::size_t>(size));
    Stream.read(data.data(), size);
    // A short read keeps only the bytes actually read.
    data.resize(static_cast<std::size_t>(Stream.gcount()));
  } else if (size < 0) {  // a stream without positions: read what it gives
    Stream.clear();
    data.assign(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
  }
  // Only a bad stream fails; reaching its end is normal.
  if (Stream.bad()) throw EFOpenError("Stream read error");
  {
    const TLogPause pause(*this);
    Updating([&] {
      Clear();
      bool sawCr, sawLf;
      SplitInto(data, sawCr, sawLf);
      // Only CR ends give CR and only LF ends give LF; CR LF, mixed ends or no ends at all give CR
      // LF.
      if (sawCr && !sawLf)
        FLineEndKind = leCr;
      else if (sawLf && !sawCr)
        FLineEndKind = leLf;
      else
        FLineEndKind = leCrLf;
    });
  }
  if (FEditLog) FEditLog->TextReplaced();
}

void TQmEditStringList::LoadFromFile(const std::string &FileName) {
  // The whole file is read into memory first, then loaded from a stream.
  std::istringstream stream(ReadFileBytes(FileName));
  LoadFromStream(stream);
}

void TQmEditStringList::SaveToStream(std::ostream &Stream) const {
  std::string_view le = LineEndText(FLineEndKind);
  std::size_t size = 0;
  for (const TQmLineEntry &e : FList) size += e.Text.size() + le.size();
  // The last line gets no end unless FAppendNewLine is set: three LF lines give "a\nb\nc".
  if (!FAppendNewLine && !FList.empty()) size -= le.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < FList.size(); ++i) {
    out += FList[i].Text;
    if (i + 1 < FList.size() || FAppendNewLine) out += le;
  }
  Stream.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!Stream) throw EWriteError("Stream write error");
}

void TQmEditStringList::SaveToFile(const std::string &FileName) const {
  TQmEditFileWriter writer(FileName);
  writer.SetLineEndKind(FLineEndKind);
  for (std::size_t i = 0; i < FList.size(); ++i) {
    // This is the same layout as SaveToStream, written through the buffered writer, with Commit
    // last.
    if (i + 1 < FList.size() || FAppendNewLine)
      writer.WriteLine(FList[i].Text);
    else
      writer.Write(FList[i].Text);
  }
  writer.Commit();
}

void TQmEditStringList::Assign(const TPersistent &Source) {
  const auto *src = dynamic_cast<const TQmEditStringList *>(&Source);
  if (!src) return TPersistent::Assign(Source);
  if (src == this) return;
  {
    const TLogPause pause(*this);
    Updating([&] {
      Clear();
      AddStrings(*src);
      // Range states are copied by index after the lines, which match up because the list was
      // cleared first.
      for (int i = 0; i < Count(); ++i)
        FList[static_cast<std::size_t>(i)].RangeState = src->FList[static_cast<std::size_t>(i)].RangeState;
    });
  }
  if (FEditLog) FEditLog->TextReplaced();
}

// ---------------------------------------------------------------------------------------
// Undo

namespace {

// Sequence numbers run 1, 2, 3 ... and skip 0 when they wrap.
std::int32_t NextNumber(std::int32_t n) {
  std::uint32_t u = static_cast<std::uint32_t>(n) + 1u;
  // 0 is skipped because it means "no block" in FBlockSequenceNo and an empty list in
  // SetSavedState.
  if (u == 0) u = 1;
  return static_cast<std::int32_t>(u);
}

}  // namespace

void TQmEditUndoItem::Assign(const TPersistent &Source) {
  const auto *src = dynamic_cast<const TQmEditUndoItem *>(&Source);
  if (!src) return TPersistent::Assign(Source);
  Reason = src->Reason;
  SelMode = src->SelMode;
  StartPoint = src->StartPoint;
  EndPoint = src->EndPoint;
  Text = src->Text;
  SequenceNo = src->SequenceNo;
  // The shared_ptr is copied, so both items then share one edit list.
  Edits = src->Edits;
}

TQmEditUndoItem *TQmEditUndoList::RecordChange(TQmUndoReason Reason, TBufferPos StartPos, TBufferPos EndPos,
                                               std::string_view Text, TQmSelectionMode SelMode) {
  // A locked list records nothing and returns null.
  if (FLockCount > 0) return nullptr;
  auto item = std::make_unique<TQmEditUndoItem>();
  item->Reason = Reason;
  item->SelMode = SelMode;
  item->StartPoint = StartPos;
  item->EndPoint = EndPos;
  item->Text.assign(Text);
  // Every item recorded in an open block shares the block's number; outside a block, each item
  // takes the next number.
  if (FBlockSequenceNo != 0) {
    item->SequenceNo = FBlockSequenceNo;
  } else {
    item->SequenceNo = FNextSequenceNo;
    FNextSequenceNo = NextNumber(FNextSequenceNo);
  }
  // Edits gathered under this number before the item was recorded are attached to it; a group
  // break never carries any.
  if (Reason != urGroupBreak && !FPendingEdits.empty() && FPendingSequenceNo == item->SequenceNo) {
    item->Edits = std::make_shared<TQmLineEdits>(std::move(FPendingEdits));
    FPendingEdits.clear();
  }
  TQmEditUndoItem *added = item.get();
  PushItem(std::move(item));
  // Null when Trim dropped the new item, as it does with FMaxItems 0.
  return FItems.empty() || FItems.back().get() != added ? nullptr : added;
}

void TQmEditUndoList::AddEdit(TQmLineEdit Edit) {
  // A change made while the list is locked is one nobody will undo, unless an open block
  // records its own item for it (text dropped in a place: the drop is one item).
  if (FLockCount > 0 && FBlockCount == 0) return;
  const std::int32_t seq = CurrentSequenceNo();
  // Pending edits from another number are dropped once a new number begins.
  if (FPendingSequenceNo != seq) {
    FPendingEdits.clear();
    FPendingSequenceNo = seq;
  }
  TQmEditUndoItem *last = LastItem();
  // Once the item for this number is recorded and nothing is pending, later edits go straight onto
  // it. Otherwise they wait for RecordChange.
  if (FPendingEdits.empty() && last && last->SequenceNo == seq && last->Reason != urGroupBreak) {
    if (!last->Edits) last->Edits = std::make_shared<TQmLineEdits>();
    last->Edits->push_back(std::move(Edit));
    return;
  }
  FPendingEdits.push_back(std::move(Edit));
}

bool TQmEditUndoList::StepGoesOn(TQmUndoReason Reason, std::int32_t SequenceNo, const TQmEditUndoItem &Next) const {
  // Next is the neighbouring item. The same number always continues a step, except across a group
  // break.
  if (Next.SequenceNo == SequenceNo && Next.Reason != urGroupBreak) return true;
  // With group undo, items with the same reason also run together, except indents and unindents.
  return FGroupUndo && Next.Reason == Reason && Reason != urIndent && Reason != urUnindent;
}

void TQmEditUndoList::SetGroupUndo(bool Value) {
  if (Value == FGroupUndo) return;
  FGroupUndo = Value;
  // Step boundaries depend on FGroupUndo, so the cached scan starts over.
  RestartStepScan();
}

// A step is the items a replay takes together (StepGoesOn), and a group's items from its
// first marker to the marker that closes it: a redone paste keeps its old number on its
// markers while what it changed is recorded under the redo's number, and on the redo list a
// group runs from its end marker to its begin marker.
std::size_t TQmEditUndoList::OldestStepSize() {
  // The scan resumes where the last call stopped and keeps open groups in FOldestStepGroups, so
  // repeated trims do not rescan from the start.
  for (; FOldestStepSeen < FItems.size(); ++FOldestStepSeen) {
    const TQmEditUndoItem &item = *FItems[FOldestStepSeen];
    // The step ends at the first item that does not go on from the one before it while no group is
    // open. A group break never starts a step, so it stays with the step it follows.
    if (FOldestStepSeen > 0 && FOldestStepGroups.empty() && item.Reason != urGroupBreak &&
        !StepGoesOn(item.Reason, item.SequenceNo, *FItems[FOldestStepSeen - 1]))
      break;
    if (item.Reason < urGroupBegin || item.Reason > urGroup3End) continue;
    // Markers pair up from urGroupBegin: an even offset's partner is the next reason, and an odd
    // offset's is the one before.
    const TQmUndoReason partner =
        static_cast<TQmUndoReason>((item.Reason - urGroupBegin) % 2 == 0 ? item.Reason + 1 : item.Reason - 1);
    // A marker that closes the innermost open group pops it, and any other marker opens one. This
    // nests either way round, so the redo list's end-before-begin order works too.
    if (!FOldestStepGroups.empty() && FOldestStepGroups.back() == partner)
      FOldestStepGroups.pop_back();
    else
      FOldestStepGroups.push_back(item.Reason);
  }
  // The result is the number of items in the oldest step, or all items when that step runs to the
  // end.
  return FOldestStepSeen;
}

void TQmEditUndoList::Trim() {
  const std::size_t max = static_cast<std::size_t>(FMaxItems);
  while (FItems.size() > max) {
    // A limit of 0 drops everything.
    const std::size_t oldest = max == 0 ? FItems.size() : OldestStepSize();
    // When the oldest step is the whole list it is kept, so the list can stay above the limit.
    if (oldest == FItems.size() && max > 0) return;
    FItems.erase(FItems.begin(), FItems.begin() + static_cast<std::ptrdiff_t>(oldest));
    RestartStepScan();
    FItemsDropped = true;
  }
}

void TQmEditUndoList::RestartStepScan() {
  FOldestStepSeen = 0;
  FOldestStepGroups.clear();
}

void TQmEditUndoList::PushItem(std::unique_ptr<TQmEditUndoItem> Item) {
  if (!Item) return;
  bool isBreak = Item->Reason == urGroupBreak;
  FItems.push_back(std::move(Item));
  Trim();
  // Group breaks are not reported to listeners as added items.
  if (!isBreak) OnItemAdded(this);
}

void TQmEditUndoList::AppendGroupBreak() {
  // Two breaks never follow each other.
  if (LastReason() != urGroupBreak) RecordChange(urGroupBreak, {0, 0}, {0, 0}, {}, smNormal);
}

void TQmEditUndoList::OpenBlock() {
  ++FBlockCount;
  // RecordChange does not advance FNextSequenceNo while a block is open, so nested opens keep the
  // same number.
  FBlockSequenceNo = FNextSequenceNo;
}

void TQmEditUndoList::CloseBlock() {
  if (FBlockCount <= 0) return;
  // Only the outermost close ends the block, and a close with no open block is ignored.
  if (--FBlockCount > 0) return;
  std::int32_t block = FBlockSequenceNo;
  FBlockSequenceNo = 0;
  // Edits that no item claimed are dropped, and the next change gets a number after the block's.
  FPendingEdits.clear();
  FNextSequenceNo = NextNumber(FNextSequenceNo);
  // Listeners hear of the block once, at its close, if its item is the last one.
  if (!FItems.empty() && FItems.back()->SequenceNo == block) OnItemAdded(this);
}

std::unique_ptr<TQmEditUndoItem> TQmEditUndoList::TakeLastItem() {
  if (FItems.empty()) return nullptr;
  std::unique_ptr<TQmEditUndoItem> item = std::move(FItems.back());
  FItems.pop_back();
  // A cached scan that reaches past the new end starts over.
  if (FOldestStepSeen > FItems.size()) RestartStepScan();
  return item;
}

void TQmEditUndoList::Clear() {
  // Lock and block counts, sequence numbers and the saved mark are all kept.
  FItems.clear();
  RestartStepScan();
  FPendingEdits.clear();
  FItemsDropped = false;
}

void TQmEditUndoList::SetMaxItems(int Value) {
  if (Value < 0) Value = 0;
  if (Value == FMaxItems) return;
  FMaxItems = Value;
  Trim();
}

void TQmEditUndoList::SetSavedState(bool Value) {
  // An empty list counts as number 0, so a list saved empty matches any later empty list.
  std::int32_t last = FItems.empty() ? 0 : FItems.back()->SequenceNo;
  if (Value)
    FSavedSequenceNo = last;
  else if (last == FSavedSequenceNo)
    FSavedSequenceNo = -1;
}

bool TQmEditUndoList::IsAtSavedState() const {
  std::int32_t last = FItems.empty() ? 0 : FItems.back()->SequenceNo;
  return last == FSavedSequenceNo;
}

void TQmEditUndoList::Assign(const TPersistent &Source) {
  const auto *src = dynamic_cast<const TQmEditUndoList *>(&Source);
  if (!src) return TPersistent::Assign(Source);
  if (src == this) return;
  Clear();
  for (const auto &item : src->FItems) {
    auto copy = std::make_unique<TQmEditUndoItem>();
    // Items are copied one by one, and their edit lists stay shared with the source's items.
    copy->Assign(*item);
    FItems.push_back(std::move(copy));
  }
  FMaxItems = src->FMaxItems;
  FGroupUndo = src->FGroupUndo;
  FNextSequenceNo = src->FNextSequenceNo;
  FBlockCount = src->FBlockCount;
  FBlockSequenceNo = src->FBlockSequenceNo;
  FLockCount = src->FLockCount;
  FItemsDropped = src->FItemsDropped;
  FRedoing = src->FRedoing;
  FSavedSequenceNo = src->FSavedSequenceNo;
}

// ---------------------------------------------------------------------------------------
// Buffered writing

namespace {

// The system's reason for the last failure, for the message: nothing where it gave none (a
// read-only file is refused without asking the system).
std::string Reason() { return errno ? std::string(". ") + std::strerror(errno) : std::string(); }

}  // namespace

// errno is cleared ahead of the part file, so that a reason in the message is its own.
TQmEditFileWriter::TQmEditFileWriter(const std::string &FileName)
    : FFileName(FileName), FFile((errno = 0, FileName)) {
  if (!FFile.IsOpen()) throw EFCreateError("Cannot create file \"" + FileName + "\"" + Reason());
}

TQmEditFileWriter::~TQmEditFileWriter() = default;

void TQmEditFileWriter::Append(std::string_view Text, std::string_view LineEnd) {
  std::size_t need = Text.size() + LineEnd.size();
  if (FBufPos + need > FBuffer.size()) {
    Flush();
    // A single piece larger than the whole buffer makes the buffer grow to hold it, after what was
    // buffered is written out.
    if (need > FBuffer.size()) FBuffer.resize(need);
  }
  // An empty view may have no data at all, which memcpy must not be given.
  for (std::string_view part : {Text, LineEnd}) {
    if (part.empty()) continue;
    std::memcpy(FBuffer.data() + FBufPos, part.data(), part.size());
    FBufPos += part.size();
  }
}

void TQmEditFileWriter::Write(std::string_view Text) { Append(Text, {}); }

void TQmEditFileWriter::WriteLine(std::string_view Text) {
  Append(Text, LineEndText(FLineEndKind));
}

void TQmEditFileWriter::Flush() {
  if (FBufPos == 0) return;
  const std::size_t n = FBufPos;
  // The position is reset before writing, so a failed write is not sent again on the next flush.
  FBufPos = 0;
  // errno is cleared so that the reason in the message belongs to this write.
  errno = 0;
  if (!FFile.Out().write(FBuffer.data(), static_cast<std::streamsize>(n)).flush())
    throw EWriteError("Cannot write file \"" + FFileName + "\"" + Reason());
}

void TQmEditFileWriter::Commit() {
  // Buffered bytes go out before the file is committed.
  Flush();
  errno = 0;
  if (!FFile.Commit()) throw EWriteError("Cannot write file \"" + FFileName + "\"" + Reason());
}
