// Undo groups, the modified state, bookmarks and marks following the lines.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include "QmEdit_testutil.h"
#include "components/editor/QmEdit.h"
#include "components/editor/QmHighlighterSQL.h"
#include "components/qtext.h"
#include "platform/cp932.h"
#include "support/testutil.h"

namespace {

using namespace qmedit_test;

TEST(QmEditUndoGroups, PasteOverASelectionUndoesInOneStep) {
  Editor ed({"select a from t"});
  QGuiApplication::clipboard()->setText("b, c");
  ed.e.SetCaretAndSelection({9, 1}, {8, 1}, {9, 1});
  ed.Cmd(ecPaste);
  EXPECT_EQ(ed.Text(), Join({"select b, c from t"}));
  ed.e.Undo();
  EXPECT_EQ(ed.Text(), Join({"select a from t"}));
  EXPECT_EQ(ed.e.GetSelText(), "a");
  ed.e.Redo();
  EXPECT_EQ(ed.Text(), Join({"select b, c from t"}));
}

// The SQL pane enables 保存 and 実行 from the change signal: an undo or a redo that changes
// the text signals it exactly once, whatever kind of step it replays.
// Undo takes back exactly what a step changed. A step that no longer finds its text (changed
// without an undo item) is refused whole, not half done, and the lists that no longer fit the
// text are cleared.
TEST(QmEditUndoGroups, AStepThatNoLongerFitsTheTextIsRefusedWhole) {
  Editor ed({"ab", "cd"});
  ed.e.SetSelectionMode(smColumn);
  QGuiApplication::clipboard()->setText("1\n2");
  ed.Cmd(ecPaste);
  ASSERT_EQ(ed.Text(), Join({"1ab", "2cd"}));
  ed.At(1, 1);
  ed.e.SetLineText("Xab");
  ed.e.Undo();
  EXPECT_EQ(ed.Text(), Join({"Xab", "2cd"}));
  EXPECT_FALSE(ed.e.CanUndo());
  EXPECT_FALSE(ed.e.CanRedo());

  // The same paste, its text untouched, undoes and redoes exactly.
  Editor fits({"ab", "cd"});
  fits.e.SetSelectionMode(smColumn);
  fits.Cmd(ecPaste);
  fits.e.Undo();
  EXPECT_EQ(fits.Text(), Join({"ab", "cd"}));
  fits.e.Redo();
  EXPECT_EQ(fits.Text(), Join({"1ab", "2cd"}));
}

TEST(QmEditUndoGroups, EveryStepThatChangesTheTextSignalsOnce) {
  struct Case {
    const char *what;
    std::initializer_list<const char *> lines;
    std::function<void(Editor &)> step;
  } cases[] = {
      {"plain text pasted into an empty editor", {""},
       [](Editor &ed) {
         QGuiApplication::clipboard()->setText("select 1;");
         ed.Cmd(ecPaste);
       }},
      {"the editor's own copy pasted over a selection", {"select a, b from t"},
       [](Editor &ed) {
         ed.e.SetCaretAndSelection({11, 1}, {8, 1}, {11, 1});
         ed.Cmd(ecCopy);
         ed.e.SetCaretAndSelection({19, 1}, {17, 1}, {19, 1});
         ed.Cmd(ecPaste);
       }},
      {"a column block pasted", {"ab", "cd"},
       [](Editor &ed) {
         ed.e.SetSelectionMode(smColumn);
         ed.e.SetCaretAndSelection({2, 2}, {1, 1}, {2, 2});
         ed.Cmd(ecCopy);
         ed.e.SetCaretXY({3, 1});
         ed.Cmd(ecPaste);
       }},
      {"a character typed", {"select"}, [](Editor &ed) { ed.At(7, 1), ed.Type("x"); }},
      {"a selection cut", {"select a from t"},
       [](Editor &ed) {
         ed.e.SetCaretAndSelection({9, 1}, {7, 1}, {9, 1});
         ed.Cmd(ecCut);
       }},
      {"a line broken", {"select a from t"}, [](Editor &ed) { ed.At(10, 1), ed.Cmd(ecLineBreak); }},
      {"a block indented", {"a", "b"},
       [](Editor &ed) {
         ed.e.SetCaretAndSelection({2, 2}, {1, 1}, {2, 2});
         ed.Cmd(ecBlockIndent);
       }},
  };
  qmtest::EachCase(cases, [&](const Case &c) {
    SCOPED_TRACE(c.what);
    Editor ed(c.lines);
    const std::string before = ed.Text();
    int changes = 0;
    ed.e.OnChange = [&](TObject *) { ++changes; };
    c.step(ed);
    const std::string after = ed.Text();
    ASSERT_NE(after, before);
    EXPECT_EQ(changes, 1) << "the step itself";
    for (int round = 0; round < 2; ++round) {
      changes = 0;
      ed.e.Undo();
      EXPECT_EQ(ed.Text(), before);
      EXPECT_EQ(changes, 1) << "undo " << round;
      changes = 0;
      ed.e.Redo();
      EXPECT_EQ(ed.Text(), after);
      EXPECT_EQ(changes, 1) << "redo " << round;
    }
  });
  // A step that only moves the caret back changes no text and signals nothing.
  Editor ed({"select"});
  ed.At(3, 1);
  ed.e.UndoList().RecordChange(urCaret, {6, 1}, {6, 1}, "", smNormal);
  int changes = 0;
  ed.e.OnChange = [&](TObject *) { ++changes; };
  ed.e.Undo();
  EXPECT_EQ(ed.e.CaretXY(), (TBufferPos{6, 1}));
  EXPECT_EQ(changes, 0);
}

TEST(QmEditUndoGroups, TypedRunsGroupAndACaretMoveSeparatesThem) {
  Editor ed({""});
  ed.Type("select");
  ed.Cmd(ecLeft);
  ed.Cmd(ecRight);
  ed.Type(" *");
  ed.e.Undo();
  EXPECT_EQ(ed.Text(), "select");
  ed.e.Undo();
  EXPECT_EQ(ed.Text(), "");
  EXPECT_FALSE(ed.e.CanUndo());
  ed.e.Redo();
  EXPECT_EQ(ed.Text(), "select");
  ed.e.Redo();
  EXPECT_EQ(ed.Text(), "select *");
  // Without grouping each character is its own step.
  Editor single({""});
  single.e.SetOptions(QM_DEFAULT_OPTIONS & ~OptionBit(eoGroupUndo));
  single.Type("ab");
  single.e.Undo();
  EXPECT_EQ(single.Text(), "a");
}

TEST(QmEditUndoGroups, ModifiedFollowsTheSavedPoint) {
  Editor ed({"x"});
  std::vector<TQmStatusChanges> seen;
  ed.e.OnStatusChange = [&](TObject *, TQmStatusChanges c) { seen.push_back(c); };
  EXPECT_FALSE(ed.e.Modified());
  ed.At(2, 1);
  ed.Type("y");
  EXPECT_TRUE(ed.e.Modified());
  ed.e.SetModified(false);  // saved
  ed.e.Undo();
  EXPECT_TRUE(ed.e.Modified());
  ed.e.Redo();
  EXPECT_FALSE(ed.e.Modified());
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](TQmStatusChanges c) { return c & scModified; }));
  // Read-only editors ignore undo.
  ed.e.SetReadOnly(true);
  ed.e.Undo();
  EXPECT_EQ(ed.Text(), "xy");
}

// ---- steps undone whole: past the undo limit, and text dragged within the editor ----------

// The text's lines, CP932, joined with CR LF.
std::string Lines(const std::vector<std::string> &lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  return text;
}

// N lines "line 1" ... with Prefix before each.
std::string Numbered(int n, const std::string &prefix = {}) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back(prefix + "line " + std::to_string(i));
  return Lines(lines);
}

// The block Begin..End selected in Mode and dropped at At (the middle of its row), moved or,
// with Ctrl, copied; true when the drop was taken.
bool Drag(Editor &ed, TQmSelectionMode mode, TBufferPos begin, TBufferPos end, TBufferPos at, bool ctrl = false) {
  ed.e.SetSelectionMode(mode);
  ed.e.SetCaretAndSelection(end, begin, end);
  const QPoint p = ed.e.RowColumnToPixels(ed.e.BufferToDisplayPos(at));
  return ed.e.DropText(&ed.e, p.x() + 1, p.y() + ed.e.LineHeight() / 2, ctrl, false);
}

// Where two long texts part: empty when they are equal.
std::string Difference(const std::string &got, const std::string &want) {
  if (got == want) return {};
  const std::size_t at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
  const std::size_t from = at < 20 ? 0 : at - 20;
  return "byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (want " +
         std::to_string(want.size()) + "): '" + Describe(got.substr(from, 60)) + "' for '" +
         Describe(want.substr(from, 60)) + "'";
}

// After each step the text is the one given (and the caret, where given); then undoing
// every step gives back each text before it, and redoing them the texts after.
TEST(QmEditUndoSteps, StepsAreUndoneWhole) {
  struct Step {
    const char *what;
    std::function<void(Editor &)> act;
    std::string text;
    TBufferPos caret{0, 0};
  };
  struct Case {
    const char *what;
    std::string start;
    std::vector<Step> steps;
  };
  const std::string unit(8, ' ');  // a block indent's unit: a tab's width in blanks
  auto indentAll = [&](int n) {
    return Case{"a block indent of every line of a long text, with the default limit", Numbered(n),
                {{"select all", [](Editor &ed) { ed.Cmd(ecSelectAll); }, Numbered(n)},
                 {"block indent", [](Editor &ed) { ed.Cmd(ecBlockIndent); }, Numbered(n, unit)}}};
  };
  const std::string ab = Lines({"ab", S("表表表x"), "cd", "ef"});
  std::vector<Case> cases = {
      indentAll(1030),
      indentAll(1100),
      indentAll(2000),
      // The history before a step that the limit cannot hold goes; the step itself stays.
      {"a change, then a block indent larger than the limit",
       Numbered(1100),
       {{"typed", [](Editor &ed) { ed.At(1, 1), ed.Type("x"); }, "x" + Numbered(1100)},
        {"select all and indent", [](Editor &ed) { ed.Cmd(ecSelectAll), ed.Cmd(ecBlockIndent); },
         unit + "x" + Numbered(1100, unit).substr(unit.size())}}},
      // The group break after such a step goes with it: alone at the bottom of the list it
      // kept Undo enabled with nothing to undo.
      {"a block indent larger than the limit, then a caret move",
       Numbered(1100),
       {{"select all and indent", [](Editor &ed) { ed.Cmd(ecSelectAll), ed.Cmd(ecBlockIndent); },
         Numbered(1100, unit)},
        {"caret moved", [](Editor &ed) { ed.Cmd(ecDown); }, Numbered(1100, unit)}}},
      {"a column block of 1,100 lines copied and pasted",
       Numbered(1100),
       {{"column block copied",
         [](Editor &ed) {
           ed.e.SetSelectionMode(smColumn);
           ed.e.SetCaretAndSelection({5, 1100}, {1, 1}, {5, 1100});
           ed.Cmd(ecCopy);
         },
         Numbered(1100)},
        {"pasted at the start", [](Editor &ed) { ed.At(1, 1), ed.Cmd(ecPaste); }, Numbered(1100, "line")}}},
      // A line block moves as whole lines, and the caret lands on the first of them.
      {"the last two lines dragged above the second", ab,
       {{"dragged", [](Editor &ed) { EXPECT_TRUE(Drag(ed, smLine, {1, 3}, {2, 4}, {4, 2})); },
         Lines({"ab", "cd", "ef", S("表表表x")}), {1, 2}}}},
      {"the first two lines dragged onto the fourth", ab + "\r\ngh",
       {{"dragged", [](Editor &ed) { EXPECT_TRUE(Drag(ed, smLine, {1, 1}, {3, 2}, {2, 4})); },
         Lines({"cd", "ab", S("表表表x"), "ef", "gh"}), {1, 2}}}},
      {"a line copied with Ctrl onto a double-byte character", ab,
       {{"copied", [](Editor &ed) { EXPECT_TRUE(Drag(ed, smLine, {1, 4}, {3, 4}, {4, 2}, true)); },
         Lines({"ab", "ef", S("表表表x"), "cd", "ef"}), {1, 2}}}},
      // A column block leaves the lines where they are and takes bytes from each.
      {"a column block of double-byte characters dragged right on its own lines",
       Lines({S("表x表y"), S("表z表w")}),
       {{"dragged", [](Editor &ed) { EXPECT_TRUE(Drag(ed, smColumn, {1, 1}, {3, 2}, {6, 1})); },
         Lines({S("x表表y"), S("z表表w")}), {4, 1}}}},
      {"a column block dragged below itself", Lines({"ab", "cd", "ef"}),
       {{"dragged", [](Editor &ed) { EXPECT_TRUE(Drag(ed, smColumn, {1, 1}, {2, 2}, {1, 3})); },
         Lines({"b", "d", "aef", "c"}), {1, 3}}}},
  };
  // Each case runs to its first failure, and the next case still runs.
  auto same = [](const std::string &got, const std::string &want, const std::string &when) {
    const std::string d = Difference(got, want);
    if (!d.empty()) ADD_FAILURE() << when << ": " << d;
    return d.empty();
  };
  qmtest::EachCase(cases, [&](const Case &c) {
    SCOPED_TRACE(c.what);
    Editor ed({""});
    ed.e.show();
    ed.e.SetText(c.start);
    std::vector<std::string> texts{c.start};
    for (const Step &step : c.steps) {
      // Each its own step, as after a caret move.
      if (ed.e.UndoList().HasItems()) ed.e.UndoList().AppendGroupBreak();
      step.act(ed);
      if (!same(ed.Text(), step.text, step.what)) return;
      if (step.caret.Line > 0) {
        EXPECT_EQ(ed.e.CaretXY(), step.caret) << step.what;
      }
      if (ed.Text() != texts.back()) texts.push_back(ed.Text());  // a change: one undo step
    }
    // The history before a step too large for the limit is gone: undoing stops there.
    for (std::size_t i = texts.size() - 1; i > 0 && ed.e.CanUndo(); --i) {
      ed.e.Undo();
      if (!same(ed.Text(), texts[i - 1], "undo of change " + std::to_string(i))) return;
    }
    const std::string first = ed.Text();
    ed.e.Undo();
    if (!same(ed.Text(), first, "an undo past the history")) return;
    std::size_t i = std::find(texts.begin(), texts.end(), first) - texts.begin();
    for (++i; i < texts.size(); ++i) {
      ed.e.Redo();
      if (!same(ed.Text(), texts[i], "redo of change " + std::to_string(i))) return;
    }
  });
}

TEST(QmEditBookmarks, SetMarkerTogglesAndMovesAndGoes) {
  Editor ed({"a", "b", "c", "d"});
  ed.At(1, 2);
  ed.Cmd(ecSetMarker3);
  ASSERT_TRUE(ed.e.IsBookmark(3));
  EXPECT_EQ(ed.e.BookMark(3)->Line, 2);
  EXPECT_EQ(ed.e.Marks().Count(), 1);
  // On another line the bookmark moves; on its own line it goes away.
  TBufferPos p{2, 4};
  ed.Cmd(ecSetMarker3, 0, &p);
  EXPECT_EQ(ed.e.BookMark(3)->Line, 4);
  EXPECT_EQ(ed.e.Marks().Count(), 1);
  ed.At(1, 1);
  ed.Cmd(ecGotoMarker3);
  EXPECT_EQ(ed.e.CaretXY(), (TBufferPos{2, 4}));
  ed.Cmd(ecSetMarker3);
  EXPECT_FALSE(ed.e.IsBookmark(3));
  EXPECT_EQ(ed.e.Marks().Count(), 0);
  // Keys off: the commands do nothing.
  ed.e.BookMarkOptions().SetEnableKeys(false);
  ed.Cmd(ecSetMarker1);
  EXPECT_FALSE(ed.e.IsBookmark(1));
  // The placing event may cancel.
  ed.e.OnPlaceBookmark = [](TObject *, TQmEditMark *&m) { m = nullptr; };
  ed.e.SetBookMark(5, 1, 1);
  EXPECT_FALSE(ed.e.IsBookmark(5));
  ed.e.OnPlaceBookmark = nullptr;
  ed.e.SetBookMark(5, 1, 1);
  ed.e.SetBookMark(6, 1, 2);
  ed.e.ClearAll();
  EXPECT_FALSE(ed.e.IsBookmark(5));
  EXPECT_FALSE(ed.e.IsBookmark(6));
  EXPECT_EQ(ed.e.Marks().Count(), 0);
  EXPECT_FALSE(ed.e.Modified());
}

TEST(QmEditBookmarks, MarksFollowInsertedAndDeletedLines) {
  Editor ed({"one", "two", "three", "four", "five"});
  ed.e.SetBookMark(1, 1, 3);
  ed.e.SetBookMark(2, 2, 5);
  auto lines = [&] { return std::make_pair(ed.e.BookMark(1)->Line, ed.e.BookMark(2)->Line); };
  ed.At(2, 1);
  ed.Cmd(ecLineBreak);  // inside line 1: lines below move down
  EXPECT_EQ(lines(), std::make_pair(4, 6));
  ed.e.Undo();
  EXPECT_EQ(lines(), std::make_pair(3, 5));
  ed.At(1, 3);
  ed.Cmd(ecLineBreak);  // column 1 of the marked line pushes it down
  EXPECT_EQ(lines(), std::make_pair(4, 6));
  ed.At(1, 4);
  ed.Cmd(ecDeleteLastChar);  // joins the marked line into the one above
  EXPECT_EQ(lines(), std::make_pair(3, 5));
  ed.At(1, 1);
  ed.Cmd(ecDeleteLine);
  EXPECT_EQ(lines(), std::make_pair(2, 4));
  ed.e.SetCaretAndSelection({1, 3}, {1, 1}, {1, 3});
  ed.Cmd(ecDeleteChar);  // a selection over two line ends
  EXPECT_EQ(ed.Text(), Join({"four", "five"}));
  EXPECT_EQ(ed.e.BookMark(2)->Line, 2);
}

TEST(QmEditBookmarks, LinesDeletedAndInsertedMoveMarks) {
  struct Case {
    int line, afterDelete, afterInsert;
  } cases[] = {{10, 8, 12}, {5, 4, 7}, {6, 4, 8}, {4, 4, 6}, {3, 3, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Editor ed({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
    ed.e.SetBookMark(0, 1, c.line);
    ed.e.DoLinesDeleted(4, 2);
    EXPECT_EQ(ed.e.BookMark(0)->Line, c.afterDelete);
    ed.e.BookMark(0)->SetLine(c.line);
    ed.e.DoLinesInserted(4, 2);
    EXPECT_EQ(ed.e.BookMark(0)->Line, c.afterInsert);
  }
}

TEST(QmEditRelease, AHighlighterFreedFirstIsLetGo) {
  Editor ed({"select 'a' from t"});
  {
    TQmSQLSyn syn;
    ed.e.SetHighlighter(&syn);
    EXPECT_EQ(ed.e.Highlighter(), &syn);
  }
  EXPECT_EQ(ed.e.Highlighter(), nullptr);
  ed.e.show();
  ed.At(1, 1);
  ed.Type("x");
  QImage img(ed.e.viewport()->size(), QImage::Format_RGB32);
  ed.e.viewport()->render(&img);
  EXPECT_EQ(ed.Text(), Join({"xselect 'a' from t"}));
}

}  // namespace
