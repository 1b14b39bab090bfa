// The editor's line store, undo list and file writer.
#include "components/editor/QmEditTextBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "platform/cp932.h"
#include "support/file_size_limit.h"
#include "support/refused_rename.h"
#include "support/testutil.h"

namespace {

std::vector<std::string> Lines(const TQmEditStringList &l) {
  std::vector<std::string> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l.Get(i));
  return v;
}

// Records the store's events as text.
struct EventLog {
  std::string text;
  void Changing(TObject *) { text += "<"; }
  void Change(TObject *) { text += ">"; }
  void Cleared(TObject *) { text += "C"; }
  void Inserted(TObject *, int i, int n) { text += "I" + std::to_string(i) + "," + std::to_string(n); }
  void Deleted(TObject *, int i, int n) { text += "D" + std::to_string(i) + "," + std::to_string(n); }
  void Changed(TObject *, int i, int n) { text += "P" + std::to_string(i) + "," + std::to_string(n); }
  void Attach(TQmEditStringList &l) {
    l.OnChanging = TNotifyEvent::Of<&EventLog::Changing>(this);
    l.OnChange = TNotifyEvent::Of<&EventLog::Change>(this);
    l.OnLinesCleared = TNotifyEvent::Of<&EventLog::Cleared>(this);
    l.OnLinesInserted = TQmLinesEvent::Of<&EventLog::Inserted>(this);
    l.OnLinesDeleted = TQmLinesEvent::Of<&EventLog::Deleted>(this);
    l.OnLinesChanged = TQmLinesEvent::Of<&EventLog::Changed>(this);
  }
};

}  // namespace

TEST(QmEditStringList, LoadAndSaveKeepTheLineEnds) {
  const std::string so = cp932::FromUtf8("ソース");  // trail bytes 5C and 58
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    TQmLineEndKind kind;
    bool sameBytes;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b", ""}, leCrLf, true},
      {"a\nb", {"a", "b"}, leLf, true},
      {"a\rb", {"a", "b"}, leCr, true},
      {"a\r\r\n", {"a", "", ""}, leCrLf, false},  // both kinds seen: saved as CR LF
      {"abc", {"abc"}, leCrLf, true},
      {"", {}, leCrLf, true},
      {"\n", {"", ""}, leLf, true},
      {so + "\n\n" + so + "\n", {so, "", so, ""}, leLf, true},
      {"x\r" + so + "\r", {"x", so, ""}, leCr, true},
      {"a\r\nb\nc", {"a", "b", "c"}, leCrLf, false},  // mixed ends are saved as CR LF
  };
  qmtest::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    TQmEditStringList list;
    list.SetLineEndKind(leCr);
    std::istringstream in(c.bytes);
    in.seekg(1, std::ios::beg);  // loading reads from the start whatever the position
    list.LoadFromStream(in);
    EXPECT_EQ(Lines(list), c.lines);
    EXPECT_EQ(list.LineEndKind(), c.kind);

    std::ostringstream out;
    list.SaveToStream(out);
    if (c.sameBytes) {
      EXPECT_EQ(out.str(), c.bytes);
    }

    auto path = (dir / "t.sql").string();
    qmtest::WriteFile(path, c.bytes);
    TQmEditStringList fromFile;
    fromFile.LoadFromFile(path);
    EXPECT_EQ(Lines(fromFile), c.lines);
    fromFile.SaveToFile((dir / "u.sql").string());
    EXPECT_EQ(qmtest::ReadFile(dir / "u.sql"), out.str());
  }
  EXPECT_EQ(std::string(LineEndText(leCr)), "\r");
}

TEST(QmEditStringList, AppendNewLineEndsEveryLine) {
  TQmEditStringList list;
  list.SetAppendNewLine(true);
  std::istringstream in("a\nb\n");
  list.LoadFromStream(in);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b"}));
  std::ostringstream out;
  list.SaveToStream(out);
  EXPECT_EQ(out.str(), "a\nb\n");

  // A line longer than the writer's buffer goes out whole.
  std::string longLine(40000, 'x');
  list.Put(0, longLine);
  qmtest::TempDir dir;
  list.SaveToFile(cp932::FromUtf8(dir.str() + "長い.sql"));  // names are program text
  EXPECT_EQ(qmtest::ReadFile(dir / "長い.sql"), longLine + "\nb\n");
  EXPECT_EQ(list.GetText(), longLine + "\r\nb");
}

TEST(QmEditStringList, UnreadableFileLeavesTheLines) {
  TQmEditStringList list;
  list.Add("keep");
  qmtest::TempDir dir;
  EXPECT_THROW(list.LoadFromFile((dir / "missing.sql").string()), EFOpenError);
  EXPECT_EQ(Lines(list), std::vector<std::string>{"keep"});
  EXPECT_THROW(list.SaveToFile((dir / "no/such/folder/x.sql").string()), EFCreateError);
}

// A save puts the whole new text in the place of the file, or leaves that file as it was,
// byte for byte, with nothing beside it: a write stopped by a full disk, a quota or a size
// limit must not leave the old query cut short by a part of the new one. A link is followed
// and stays a link; the file keeps its permissions.
TEST(QmEditStringList, ASaveReplacesTheFileWholeOrLeavesItAsItWas) {
  struct Case {
    const char *what;
    bool link;             // saved through a link to the file
    rlim_t limit;          // the cap on the size of a file written, 0 for none
    bool refused;          // the folder refuses the rename
    bool saved;
  } cases[] = {
      {"past the size limit", false, 64 * 1024, false, false},
      {"past the size limit, through a link", true, 64 * 1024, false, false},
      {"the rename refused", false, 0, true, false},
      {"a save that fits, through a link", true, 0, false, true},
  };
  // A query of 200 KB over one of 121,890 bytes.
  std::string old;
  while (old.size() < 121890) old += cp932::FromUtf8("SELECT * FROM tekiyo WHERE sakumotsu = 'だいこん';\r\n");
  old.resize(121890);
  TQmEditStringList list;
  for (std::size_t i = 0, size = 0; size < 200000; ++i) {
    list.Add(cp932::FromUtf8("select 漢字 from t -- ") + std::to_string(i));
    size += list.Get(list.Count() - 1).size() + 2;
  }
  std::ostringstream text;
  list.SaveToStream(text);
  qmtest::EachCase(cases, [&](const Case &c) {
    SCOPED_TRACE(c.what);
    qmtest::TempDir dir;
    const std::filesystem::path file = dir / "q.qry", name = c.link ? dir / "link.qry" : file;
    qmtest::WriteFile(file, old);
    std::filesystem::permissions(file, std::filesystem::perms(0640));
    if (c.link) std::filesystem::create_symlink("q.qry", name);
    bool threw = false;
    {
      std::optional<qmtest::TFileSizeLimit> limit;
      if (c.limit) limit.emplace(c.limit);
      std::optional<qmtest::TRefusedRename> refused;
      if (c.refused) refused.emplace();
      try {
        list.SaveToFile(name.string());
      } catch (const EWriteError &) {
        threw = true;
      }
    }
    EXPECT_EQ(threw, !c.saved);
    // Compared whole, not printed: a failure names the size the file was left with.
    const std::string bytes = qmtest::ReadFile(file);
    EXPECT_TRUE(bytes == (c.saved ? text.str() : old)) << bytes.size() << " bytes";
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0640));
    if (c.link) {
      EXPECT_TRUE(std::filesystem::is_symlink(name));
    }
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> want = c.link ? std::vector<std::string>{"link.qry", "q.qry"}
                                                 : std::vector<std::string>{"q.qry"};
    EXPECT_EQ(names, want);
  });
}

TEST(QmEditStringList, EventsAndIndexRules) {
  TQmEditStringList list;
  EventLog log;
  log.Attach(list);
  list.Add("a");
  list.Add("b");
  list.Insert(0, "z");
  EXPECT_EQ(log.text, "<I0,1><I1,1><I0,1>");
  log.text.clear();

  list.BeginUpdate();
  list.InsertEmptyLines(3, 2);
  list.Put(1, "A");
  list.Put(5, "tail");  // index Count adds
  list.RemoveLines(4, 99);  // only the lines present go
  list.Delete(0);
  list.InsertEmptyLines(1, 0);
  list.RemoveLines(list.Count(), 3);
  list.EndUpdate();
  EXPECT_EQ(log.text, "<I3,2P1,1I5,1D4,2D0,1>");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"A", "b", ""}));

  log.text.clear();
  list.Exchange(0, 1);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"b", "A", ""}));
  list.Clear();
  list.Clear();  // an empty list reports nothing
  EXPECT_EQ(log.text, "<><C>");
  EXPECT_EQ(list.Capacity(), 0);

  try {
    list.Delete(0);
    ADD_FAILURE();
  } catch (const EQmEditStringList &e) {
    EXPECT_STREQ(e.what(), "Invalid stringlist index 0");
  }
  EXPECT_THROW(list.Insert(1, "x"), EQmEditStringList);
  EXPECT_THROW(list.SetLineRangeState(0, 1), EQmEditStringList);
  list.Put(0, "first");  // index 0 of an empty list adds
  EXPECT_THROW(list.Put(2, "x"), EQmEditStringList);
  EXPECT_EQ(list.Get(-1), "");
  EXPECT_EQ(list.Get(7), "");
  EXPECT_EQ(list.LineRangeState(7), 0);
  EXPECT_EQ(list.LineRangeState(0), -1);
  list.SetLineRangeState(0, 2);
  EXPECT_EQ(list.LineRangeState(0), 2);
  EXPECT_THROW(list.SetCapacity(0), EListError);
}

// A notice that fails goes on to the caller and leaves the updates counted right: the next
// change is announced and closed as usual.
TEST(QmEditStringList, AFailedNoticeLeavesTheUpdatesBalanced) {
  TQmEditStringList list;
  EventLog log;
  log.Attach(list);
  for (TNotifyEvent *failing : {&list.OnChanging, &list.OnChange}) {
    const TNotifyEvent keep = *failing;
    *failing = [keep](TObject *Sender) {
      keep(Sender);
      throw EQmEditStringList("notice failed");
    };
    EXPECT_THROW(list.Add("a"), EQmEditStringList);
    EXPECT_EQ(list.UpdateCount(), 0);
    *failing = keep;
  }
  log.text.clear();
  list.Put(0, "b");
  EXPECT_EQ(log.text, "<P0,1>");
  // An update left by a failure of its own is closed without a notice in the middle of the
  // unwinding; the next one tells.
  log.text.clear();
  auto failing = [&] {
    list.Put(0, "c");
    throw EQmEditStringList("command failed");
  };
  EXPECT_THROW(list.Updating(failing), EQmEditStringList);
  EXPECT_EQ(list.UpdateCount(), 0);
  list.Put(0, "d");
  EXPECT_EQ(log.text, "<P0,1<P0,1>");
}

TEST(QmEditStringList, CapacityGrowsInSteps) {
  TQmEditStringList list;
  std::vector<int> caps;
  for (int i = 0; i < 100; ++i) {
    list.Add("x");
    if (caps.empty() || caps.back() != list.Capacity()) caps.push_back(list.Capacity());
  }
  EXPECT_EQ(caps, (std::vector<int>{16, 32, 48, 64, 80, 100}));
  TQmEditStringList other;
  other.AddStrings(std::vector<std::string>(17, "y"));
  EXPECT_EQ(other.Capacity(), 32);
}

TEST(QmEditStringList, TabCacheFollowsChanges) {
  TQmEditStringList list;
  list.AddStrings({"ab\tc", "abcdefghij", "", "\t\t"});
  EXPECT_EQ(list.ExpandedLineLength(0), 9);
  EXPECT_EQ(list.ExpandedLineText(0), "ab\t\t\t\t\t\tc");
  EXPECT_EQ(list.ExpandedLineText(1), "abcdefghij");
  EXPECT_EQ(list.ExpandedLineLength(2), 0);
  EXPECT_EQ(list.ExpandedLineLength(3), 16);
  EXPECT_EQ(list.ExpandedLineLength(9), 0);
  EXPECT_EQ(list.LongestLineLength(), 16);

  list.SetTabWidth(4);
  EXPECT_EQ(list.ExpandedLineLength(0), 5);
  EXPECT_EQ(list.LongestLineLength(), 10);
  list.Put(1, "a");
  EXPECT_EQ(list.LongestLineLength(), 8);
  list.Exchange(0, 3);
  EXPECT_EQ(list.LongestLineLength(), 8);
  list.Put(2, "\t");
  EXPECT_EQ(list.ExpandedLineText(2), "\t\t\t\t");
  list.SetTabWidth(1);
  EXPECT_EQ(list.ExpandedLineText(2), " ");
  list.Clear();
  EXPECT_EQ(list.LongestLineLength(), 0);
}

// The longest line is kept known across changes of single lines; the answer is always that of
// a walk over every line, whichever line grows, shrinks or takes a tab.
TEST(QmEditStringList, LongestLineFollowsEachChangedLine) {
  TQmEditStringList list;
  list.AddStrings({"abc", "abcdef", "a"});
  const struct {
    int Index;
    const char *Text;
  } puts[] = {{0, "abcd"},    {2, "abcdefgh"}, {2, "abcdefghi"}, {2, "ab"}, {1, "abcdefg"},
              {0, "a\tb"},    {0, "\t\t"},     {0, "x"},         {1, ""},   {2, "abc"}};
  for (const auto &p : puts) {
    EXPECT_GE(list.LongestLineLength(), 0);  // known before the change
    list.Put(p.Index, p.Text);
    int walk = 0;
    for (int i = 0; i < list.Count(); ++i) walk = std::max(walk, list.ExpandedLineLength(i));
    EXPECT_EQ(list.LongestLineLength(), walk) << p.Index << " " << p.Text;
  }
}

// On a long line the trail bytes are found from checkpoints of the walk over the line; the
// answers are those of the walk from the start, also after the line changes under them.
TEST(QmEditStringList, TrailBytesOfALongLineFollowItsChanges) {
  // 日 = 93 FA: its trail byte is a lead byte too, so runs of it are decided only by where
  // they start; ソ = 83 5C ends in "\"; a half-width ｱ (B1) is one byte.
  const std::string run = cp932::FromUtf8("日日日日日ソa") + "\xB1" + cp932::FromUtf8("日日日");
  std::string line;
  while (line.size() < 20000) line += run;
  line += "\x93";  // a lead byte that ends the line stands alone
  TQmEditStringList l;
  l.Add("x");
  l.Add(line);
  auto sameAsTheWalk = [&](const std::string &text) {
    std::vector<bool> trail(text.size() + 2);
    for (std::size_t p = 0; p < text.size(); p += cp932::CharLen(text, p))
      if (cp932::CharLen(text, p) == 2) trail[p + 2] = true;  // 1-based index of the second byte
    for (int i = 0; i <= static_cast<int>(text.size()) + 1; ++i)
      if (l.IsTrailByte(1, i) != trail[static_cast<std::size_t>(i)]) return testing::AssertionFailure() << "byte " << i;
    return testing::AssertionSuccess();
  };
  EXPECT_TRUE(sameAsTheWalk(line));
  // One byte more at the start turns every pair after it around.
  l.Put(1, "a" + line);
  EXPECT_TRUE(sameAsTheWalk("a" + line));
  l.Put(1, line.substr(1));
  EXPECT_TRUE(sameAsTheWalk(line.substr(1)));
  EXPECT_FALSE(l.IsTrailByte(2, 1));  // no such line
}

TEST(QmEditStringList, SetTextAndAssign) {
  TQmEditStringList list;
  list.SetText("select *\r\nfrom t\n");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"select *", "from t", ""}));
  EXPECT_EQ(list.GetText(), "select *\r\nfrom t\r\n");
  list.SetLineRangeState(1, 2);
  TQmEditStringList copy;
  copy.Add("old");
  copy.Assign(list);
  EXPECT_EQ(Lines(copy), Lines(list));
  EXPECT_EQ(copy.LineRangeState(1), 2);
  TQmEditUndoList other;
  EXPECT_THROW(copy.Assign(other), EConvertError);
}

// ---------------------------------------------------------------------------------------

namespace {

struct AddedCounter {
  int count = 0;
  void Added(TObject *) { ++count; }
};

// A log that keeps every change the store tells.
struct EditLog final : IQmLineEditLog {
  std::vector<TQmLineEdit> edits;
  int replaced = 0;
  bool Logging() const override { return true; }
  void LineEdited(TQmLineEdit Edit) override { edits.push_back(std::move(Edit)); }
  void TextReplaced() override { ++replaced; }
};

// Every kind of change, told as bytes and whole lines: taking the changes back from the last
// gives the lines before them, making them again from the first the lines after them.
TEST(QmEditStringList, ChangesToldTakeBackAndMakeAgainExactly) {
  TQmEditStringList l;
  l.SetText(cp932::FromUtf8("select 表\r\nfrom t\r\nwhere"));
  const std::vector<std::string> before = Lines(l);
  EditLog log;
  l.SetEditLog(&log);
  l.Put(0, cp932::FromUtf8("select 表ソ"));
  l.Insert(1, "x");
  l.InsertEmptyLines(3, 2);
  l.Delete(0);
  l.RemoveLines(1, 2);
  l.Exchange(0, 1);
  l.Add("end");
  l.AddStrings(std::vector<std::string>{"p", "q"});
  l.Put(l.Count(), "last");  // adds a line
  const std::vector<std::string> after = Lines(l);
  ASSERT_EQ(log.edits.size(), 10u);  // the exchange tells two
  l.SetEditLog(nullptr);
  for (auto it = log.edits.rbegin(); it != log.edits.rend(); ++it) ASSERT_TRUE(l.ApplyEdit(*it, false));
  EXPECT_EQ(Lines(l), before);
  for (const TQmLineEdit &e : log.edits) ASSERT_TRUE(l.ApplyEdit(e, true));
  EXPECT_EQ(Lines(l), after);
}

// A key typed into a line of a megabyte is told as the byte it put in, not as the line.
TEST(QmEditStringList, AChangeInALongLineIsToldAsItsBytes) {
  TQmEditStringList l;
  std::string line(1 << 20, 'a');
  l.Add(line);
  EditLog log;
  l.SetEditLog(&log);
  line.insert(700000, "b");
  l.Put(0, line);
  ASSERT_EQ(log.edits.size(), 1u);
  const TQmLineEdit &e = log.edits[0];
  // The run of "a" before the new byte ends where the compare of the ends stops: the
  // inserted byte is one "b" somewhere in it, however the compare places it.
  EXPECT_EQ(e.Line, 0);
  EXPECT_EQ(e.Inserted, "b");
  EXPECT_EQ(e.Removed, "");
  EXPECT_EQ(e.Byte, 700000);
  EXPECT_TRUE(e.RemovedLines.empty() && e.InsertedLines.empty());
}

// An edit that does not find what it expects leaves the lines as they are; a text set anew
// is not told as changes, only as replaced.
TEST(QmEditStringList, AnEditThatDoesNotFitIsRefused) {
  TQmEditStringList l;
  l.SetText("abc\r\ndef");
  TQmLineEdit bytes;
  bytes.Line = 1;
  bytes.Byte = 1;
  bytes.Removed = "x";  // "e" stands there
  bytes.Inserted = "y";
  EXPECT_FALSE(l.ApplyEdit(bytes, true));
  bytes.Removed = "ef";
  bytes.Byte = 2;  // runs past the end
  EXPECT_FALSE(l.ApplyEdit(bytes, true));
  bytes.Line = 2;  // no such line
  EXPECT_FALSE(l.ApplyEdit(bytes, true));
  TQmLineEdit lines;
  lines.Line = 1;
  lines.RemovedLines = {"def", "ghi"};  // only one line follows
  EXPECT_FALSE(l.ApplyEdit(lines, true));
  lines.RemovedLines = {"abc"};
  EXPECT_FALSE(l.ApplyEdit(lines, true));
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"abc", "def"}));

  EditLog log;
  l.SetEditLog(&log);
  l.SetText("x\r\ny");
  std::istringstream in("z");
  l.LoadFromStream(in);
  EXPECT_TRUE(log.edits.empty());
  EXPECT_EQ(log.replaced, 2);
}

void Record(TQmEditUndoList &u, TQmUndoReason r, const std::string &text = {}) {
  u.RecordChange(r, {1, 1}, {2, 1}, text, smNormal);
}

}  // namespace

TEST(QmEditUndoList, BlocksShareOneSequenceNumber) {
  TQmEditUndoList u;
  AddedCounter added;
  u.OnItemAdded = TNotifyEvent::Of<&AddedCounter::Added>(&added);
  Record(u, urInsert, "a");
  Record(u, urInsert, "b");
  EXPECT_EQ(u.Items(0)->SequenceNo, 1);
  EXPECT_EQ(u.Items(1)->SequenceNo, 2);
  EXPECT_EQ(added.count, 2);

  u.OpenBlock();
  Record(u, urDelete, "x");
  u.OpenBlock();
  Record(u, urInsert, "y");
  u.CloseBlock();
  int beforeOuterClose = added.count;
  Record(u, urCaret);
  u.CloseBlock();
  EXPECT_EQ(added.count, beforeOuterClose + 2);  // the caret item, then the block's end
  u.CloseBlock();  // unbalanced: nothing
  EXPECT_EQ(u.BlockCount(), 0);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(u.Items(i)->SequenceNo, 3);
  Record(u, urInsert, "c");
  EXPECT_EQ(u.LastItem()->SequenceNo, 4);

  // A block with nothing recorded still uses up a number but reports nothing.
  int n = added.count;
  u.OpenBlock();
  u.CloseBlock();
  EXPECT_EQ(added.count, n);
  Record(u, urInsert);
  EXPECT_EQ(u.LastItem()->SequenceNo, 6);

  u.Lock();
  u.Lock();
  Record(u, urInsert);
  u.Unlock();
  Record(u, urInsert);
  u.Unlock();
  u.Unlock();  // at 0: nothing
  EXPECT_EQ(u.ItemCount(), 7);
  Record(u, urInsert);
  EXPECT_EQ(u.ItemCount(), 8);
}

// A change of the lines goes with the item recorded for it, made before or after it: within
// a block with the block's last item, else with the next item that takes its number. A group
// break takes none, and a change no item takes is dropped.
TEST(QmEditUndoList, ChangesGoWithTheirItems) {
  auto edit = [](const char *text) {
    TQmLineEdit e;
    e.Byte = 0;
    e.Inserted = text;
    return e;
  };
  auto texts = [](const TQmEditUndoItem *item) {
    std::string out;
    if (item->Edits)
      for (const TQmLineEdit &e : *item->Edits) out += e.Inserted;
    return out;
  };
  TQmEditUndoList u;
  u.AddEdit(edit("a"));  // made before its item
  Record(u, urInsert);
  EXPECT_EQ(texts(u.LastItem()), "a");
  u.OpenBlock();
  Record(u, urDelete);
  u.AddEdit(edit("b"));  // made after its item, in the block
  u.AppendGroupBreak();
  u.AddEdit(edit("c"));  // waits: the break takes nothing
  Record(u, urInsert);
  u.CloseBlock();
  EXPECT_EQ(texts(u.Items(1)), "b");
  EXPECT_EQ(texts(u.Items(3)), "c");
  u.OpenBlock();
  u.AddEdit(edit("d"));  // no item in the block: dropped when it closes
  u.CloseBlock();
  u.AddEdit(edit("e"));  // waits for the next number
  u.AppendGroupBreak();  // which the break uses up
  Record(u, urInsert);
  EXPECT_EQ(texts(u.LastItem()), "");
  u.Lock();
  u.AddEdit(edit("f"));  // locked outside a block: nobody undoes it
  u.Unlock();
  Record(u, urInsert);
  EXPECT_EQ(texts(u.LastItem()), "");
}

TEST(QmEditUndoList, GroupBreaksAndLimits) {
  TQmEditUndoList u;
  AddedCounter added;
  u.OnItemAdded = TNotifyEvent::Of<&AddedCounter::Added>(&added);
  EXPECT_EQ(u.LastReason(), urNothing);
  Record(u, urInsert);
  u.AppendGroupBreak();
  u.AppendGroupBreak();
  EXPECT_EQ(u.ItemCount(), 2);
  EXPECT_EQ(u.LastReason(), urGroupBreak);
  EXPECT_EQ(added.count, 1);  // breaks are not reported

  u.Clear();
  for (int i = 0; i < 1024; ++i) Record(u, urInsert, std::to_string(i));
  EXPECT_FALSE(u.ItemsDropped());
  Record(u, urInsert, "last");
  EXPECT_EQ(u.ItemCount(), 1024);
  EXPECT_TRUE(u.ItemsDropped());
  EXPECT_EQ(u.Items(0)->Text, "1");
  u.SetMaxItems(10);
  EXPECT_EQ(u.ItemCount(), 10);
  EXPECT_EQ(u.Items(0)->Text, "1015");
  u.SetMaxItems(-5);
  EXPECT_EQ(u.MaxItems(), 0);
  EXPECT_FALSE(u.HasItems());
  u.Clear();
  EXPECT_FALSE(u.ItemsDropped());
  EXPECT_EQ(u.TakeLastItem(), nullptr);
}

// The limit drops whole steps from the oldest end: an undo of what was left of a step would
// give back a text that never existed.
TEST(QmEditUndoList, TheLimitDropsWholeSteps) {
  auto step = [](TQmEditUndoList &u, int items, const std::string &name) {
    u.OpenBlock();
    for (int i = 0; i < items; ++i) Record(u, urInsert, name);
    u.CloseBlock();
  };
  auto push = [](TQmEditUndoList &u, TQmUndoReason r, std::int32_t seq, const std::string &name) {
    auto item = std::make_unique<TQmEditUndoItem>();
    item->Reason = r;
    item->SequenceNo = seq;
    item->Text = name;
    u.PushItem(std::move(item));
  };
  auto names = [](const TQmEditUndoList &u) {
    std::string out;
    for (int i = 0; i < u.ItemCount(); ++i) out += u.Items(i)->Text;
    return out;
  };
  TQmEditUndoList u;
  u.SetMaxItems(10);
  step(u, 4, "a");
  step(u, 4, "b");
  step(u, 3, "c");
  EXPECT_EQ(names(u), "bbbbccc");
  EXPECT_TRUE(u.ItemsDropped());
  // A step larger than the limit stays whole, and the steps before it go; the next step
  // takes it away whole.
  step(u, 12, "d");
  EXPECT_EQ(names(u), std::string(12, 'd'));
  step(u, 1, "e");
  EXPECT_EQ(names(u), "e");
  // Lowering the limit drops whole steps too.
  step(u, 3, "f");
  step(u, 3, "g");
  u.SetMaxItems(4);
  EXPECT_EQ(names(u), "ggg");

  // With grouped undo a run of one kind of change is one step, whatever its numbers, as an
  // undo takes it: a run of typing longer than the limit stays whole. The group break after a
  // step goes with it when it goes; block indents still go one at a time.
  TQmEditUndoList g;
  g.SetGroupUndo(true);
  g.SetMaxItems(10);
  Record(g, urDelete, "x");
  for (int i = 0; i < 12; ++i) Record(g, urInsert, "t");
  EXPECT_EQ(names(g), std::string(12, 't'));
  g.AppendGroupBreak();
  EXPECT_EQ(g.ItemCount(), 13);
  Record(g, urInsert, "u");
  EXPECT_EQ(names(g), "u");
  EXPECT_EQ(g.ItemCount(), 1);
  g.SetMaxItems(2);
  for (const char *n : {"1", "2", "3"}) Record(g, urIndent, n);
  EXPECT_EQ(names(g), "23");

  // A redone paste: its markers keep the number the paste had, what it changed has the
  // redo's; on the redo list the group runs from its end marker to its begin marker.
  struct Case {
    const char *what;
    TQmUndoReason open, close;
  } cases[] = {{"undo list", urPasteBegin, urPasteEnd}, {"redo list", urPasteEnd, urPasteBegin}};
  qmtest::EachCase(cases, [&](const Case &c) {
    SCOPED_TRACE(c.what);
    TQmEditUndoList list;
    list.SetMaxItems(4);
    push(list, urInsert, 1, "x");
    push(list, c.open, 2, "<");
    push(list, urDelete, 5, "p");
    push(list, urInsert, 5, "p");
    push(list, c.close, 2, ">");
    EXPECT_EQ(names(list), "<pp>");
    push(list, urInsert, 6, "y");
    EXPECT_EQ(names(list), "y");
  });
}

TEST(QmEditUndoList, SavedState) {
  TQmEditUndoList u;
  EXPECT_TRUE(u.IsAtSavedState());  // empty and never changed
  Record(u, urInsert);
  EXPECT_FALSE(u.IsAtSavedState());
  u.SetSavedState(true);
  EXPECT_TRUE(u.IsAtSavedState());
  Record(u, urInsert);
  EXPECT_FALSE(u.IsAtSavedState());
  auto undone = u.TakeLastItem();
  EXPECT_TRUE(u.IsAtSavedState());
  u.PushItem(std::move(undone));  // redone
  EXPECT_FALSE(u.IsAtSavedState());

  // Forgetting the saved state only acts while the list is there.
  u.SetSavedState(false);
  u.TakeLastItem();
  EXPECT_TRUE(u.IsAtSavedState());
  u.SetSavedState(false);
  EXPECT_FALSE(u.IsAtSavedState());
  u.TakeLastItem();
  EXPECT_FALSE(u.IsAtSavedState());  // never again, not even when empty

  TQmEditUndoList empty;
  empty.SetSavedState(false);
  EXPECT_FALSE(empty.IsAtSavedState());
}

TEST(QmEditUndoList, AssignCopiesItemsAndCounters) {
  TQmEditUndoList u;
  u.RecordChange(urLineBreak, {3, 2}, {1, 3}, "rest", smColumn);
  u.SetSavedState(true);
  u.OpenBlock();
  TQmEditUndoList copy;
  copy.Assign(u);
  ASSERT_EQ(copy.ItemCount(), 1);
  const TQmEditUndoItem *item = copy.LastItem();
  EXPECT_NE(item, u.LastItem());
  EXPECT_EQ(item->Reason, urLineBreak);
  EXPECT_EQ(item->SelMode, smColumn);
  EXPECT_EQ(item->StartPoint, (TBufferPos{3, 2}));
  EXPECT_EQ(item->EndPoint, (TBufferPos{1, 3}));
  EXPECT_EQ(item->Text, "rest");
  EXPECT_TRUE(copy.IsAtSavedState());
  EXPECT_EQ(copy.BlockCount(), 1);
  Record(copy, urInsert);
  EXPECT_EQ(copy.LastItem()->SequenceNo, 2);  // the copied block's number
}
