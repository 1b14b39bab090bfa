// Editing without word wrap, the SQL pane's default, over double-byte text: where a paste,
// a page move, a redo and a word move leave the caret and the selection, and what a paste
// of nothing, or a paste while line mode is active, leaves to undo. Each case ends by typing "Q", which shows in the text whether
// the caret stood on a character boundary (a character typed on a second byte splits it).
#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <functional>

#include "components/editor/QmEdit.h"
#include "QmEdit_testutil.h"

namespace {

using namespace qmedit_test;

// Puts UTF-8 text on the clipboard for the cases' later ecPaste; an empty string leaves that paste
// nothing to insert.
void Clip(const char *text) { QGuiApplication::clipboard()->setText(QString::fromUtf8(text)); }

// A paste of nothing: the text stays, and there is nothing to undo.
void PasteNothing(Editor &ed, TQmEditorCommand mode, TBufferPos at) {
  // The mode command runs before the clipboard is set and the caret placed, so the paste below
  // runs in that mode.
  ed.Cmd(mode);
  Clip("");
  ed.At(at.Char, at.Line);
  const std::string before = ed.Text();
  ed.Cmd(ecPaste);
  EXPECT_EQ(ed.Text(), before);
  // Whatever the mode, an empty paste must record no undo item.
  EXPECT_FALSE(ed.e.CanUndo());
  // An undo with nothing recorded is still run, so the caller's check of caret and text also
  // covers it.
  ed.e.Undo();
}

// Undo and redo never raise: an item that reaches outside the text it is replayed on (here
// one that ends on the line before the first, as an empty paste in line mode once recorded)
// is replayed within the text; and the select-all, typed blank and undo that once raised.
TEST(QmEditNoWrap, UndoAndRedoReplayItemsThatNoLongerFitWithinTheText) {
  {
    Editor ed({"ー"});
    ed.e.SetSelectionMode(smLine);
    ed.e.UndoList().RecordChange(urPaste, {1, 1}, {75, 0}, "", smLine);
    EXPECT_NO_THROW(ed.e.Undo());
    EXPECT_NO_THROW(ed.e.Redo());
    EXPECT_NO_THROW(ed.e.Undo());
  }
  {
    Editor ed({"ab", "表", "c"});
    ed.Cmd(ecLineSelect);
    ed.Cmd(ecOverwriteMode);
    ed.Cmd(ecSelectAll);
    // In line mode with overwrite on, the blank typed over the select-all block replaces all three
    // lines; the undo must bring them back, 表 included.
    ed.Type(" ");
    EXPECT_NO_THROW(ed.e.Undo());
    EXPECT_EQ(ed.Text(), Join({"ab", "表", "c"}));
  }
}

TEST(QmEditNoWrap, CaretAndSelectionAfterPastesMovesAndRedo) {
  struct Case {
    const char *what;
    std::initializer_list<const char *> lines;
    std::function<void(Editor &)> steps;
    TBufferPos caret;
    // When true, the Q typed afterwards replaces the block, so the expected text lacks it: in "ab
    // 表示" the block is "ab 表" and the text becomes "Q示".
    bool selection;
    std::initializer_list<const char *> typed;  // the text after "Q" is typed
  } cases[] = {
      {"a column paste whose last piece is empty moves the caret by that piece: not at all",
       {"", "", "ab表c"},
       [](Editor &ed) {
         ed.Cmd(ecColumnSelect);
         Clip("xyz\r\n\r\n");
         ed.At(1, 1);
         ed.Cmd(ecPaste);
       },
       {1, 3}, false, {"xyz", "", "Qab表c"}},
      {"page bottom on a text shorter than the window steps off the second byte",
       {"ab", "表x"},
       [](Editor &ed) {
         ed.At(2, 1);
         ed.Cmd(ecPageBottom);
       },
       {3, 2}, false, {"ab", "表Qx"}},
      {"the redo of a line-mode delete leaves the caret in column 1, as the delete did",
       {"abcdefg", "hijklmn", "ab表cd"},
       [](Editor &ed) {
         ed.Cmd(ecLineSelect);
         ed.At(4, 1);
         ed.Cmd(ecSelDown);
         ed.Cmd(ecDeleteChar);
         ed.e.Undo();
         ed.e.Redo();
       },
       {1, 1}, false, {"Qab表cd"}},
      {"an empty paste in line mode leaves nothing to undo (caret in column 1)",
       {"one", "two", "three"}, [](Editor &ed) { PasteNothing(ed, ecLineSelect, {1, 2}); },
       {1, 2}, false, {"one", "Qtwo", "three"}},
      {"an empty paste in line mode leaves nothing to undo (caret at the line end)",
       {"one", "two", "three"}, [](Editor &ed) { PasteNothing(ed, ecLineSelect, {4, 2}); },
       {4, 2}, false, {"one", "twoQ", "three"}},
      {"an empty paste in normal mode leaves nothing to undo",
       {"one", "two"}, [](Editor &ed) { PasteNothing(ed, ecNormalSelect, {2, 2}); },
       {2, 2}, false, {"one", "tQwo"}},
      {"an empty paste in column mode leaves nothing to undo",
       {"one", "two"}, [](Editor &ed) { PasteNothing(ed, ecColumnSelect, {2, 1}); },
       {2, 1}, false, {"oQne", "two"}},
      {"a normal copy pasted while line mode is active, without a block, undoes from the caret",
       {"ab", "cd"},
       [](Editor &ed) {
         ed.e.SetCaretAndSelection({2, 2}, {1, 2}, {2, 2});
         ed.Cmd(ecCopy);
         ed.Cmd(ecLineSelect);
         ed.At(2, 1);
         // The copy holds "c"; with no block it goes in at the caret, column 2, as running text
         // rather than as a line.
         ed.Cmd(ecPaste);
         EXPECT_EQ(ed.Text(), Join({"acb", "cd"}));
         ed.e.Undo();
       },
       {2, 1}, false, {"aQb", "cd"}},
      {"a column copy pasted while line mode is active undoes piece by piece, not line by line",
       {"ab", "cd", "ef"},
       [](Editor &ed) {
         ed.Cmd(ecColumnSelect);
         ed.e.SetCaretAndSelection({2, 2}, {1, 1}, {2, 2});
         ed.Cmd(ecCopy);
         ed.Cmd(ecLineSelect);
         ed.At(3, 2);
         ed.Cmd(ecPaste);
         EXPECT_EQ(ed.Text(), Join({"ab", "cda", "efc"}));
         ed.e.Undo();
       },
       {3, 2}, false, {"ab", "cdQ", "ef"}},
      {"a word move left that cannot move still ends the selection",
       {"ab cd"},
       [](Editor &ed) {
         ed.At(3, 1);
         ed.Cmd(ecSelLeft);
         ed.Cmd(ecSelLeft);
         // The selection "ab" put the caret at column 1, where a word move left cannot go further;
         // it must still clear the block.
         ed.Cmd(ecWordLeft);
       },
       {1, 1}, false, {"Qab cd"}},
      {"a word move right that cannot move still ends the selection",
       {"ab cd"},
       [](Editor &ed) {
         ed.At(4, 1);
         ed.Cmd(ecSelRight);
         ed.Cmd(ecSelRight);
         // Two steps right from column 4 select "cd" and put the caret at the line end, column 6,
         // where the word move cannot go on.
         ed.Cmd(ecWordRight);
       },
       {6, 1}, false, {"ab cdQ"}},
      {"a word move left goes to the start of the word before the caret",
       {"ab cd"},
       [](Editor &ed) {
         ed.At(6, 1);
         ed.Cmd(ecWordLeft);
       },
       {4, 1}, false, {"ab Qcd"}},
      {"a selecting word move right selects up to the next word, a double-byte character being one",
       {"ab 表示"},
       [](Editor &ed) {
         ed.At(1, 1);
         ed.Cmd(ecSelWordRight);
         ed.Cmd(ecSelWordRight);
       },
       {6, 1}, true, {"Q示"}},
      {"backspace takes the block along with the caret, off what is now a second byte",
       {"示a表"},
       [](Editor &ed) {
         ed.At(3, 1);
         ed.Cmd(ecDeleteLastChar);
         ed.Cmd(ecSelRight);
       },
       {2, 1}, true, {"Q表"}},
      {"the redo of a block indent ending in column 1 leaves the caret there, not a unit further",
       {"ab", "1234567表"},
       [](Editor &ed) {
         ed.e.SetCaretAndSelection({1, 2}, {1, 1}, {1, 2});
         ed.Cmd(ecBlockIndent);
         ed.e.Undo();
         ed.e.Redo();
         EXPECT_EQ(ed.Text(), Join({"        ab", "1234567表"}));
       },
       {1, 2}, true, {"        Q1234567表"}},
      {"a block from column mode ending past its line is held to it in normal mode",
       {"a", "bcd"},
       [](Editor &ed) {
         ed.Cmd(ecColumnSelect);
         ed.e.SetCaretAndSelection({3, 2}, {3, 1}, {3, 2});
         ed.Cmd(ecNormalSelect);
         // Column 3 lies past the end of "a"; the delete starts at that line's end, so "a" joins
         // "d".
         ed.Cmd(ecDeleteChar);
         EXPECT_EQ(ed.Text(), Join({"ad"}));
         ed.e.Undo();
         EXPECT_EQ(ed.Text(), Join({"a", "bcd"}));
         ed.At(2, 1);
       },
       {2, 1}, false, {"aQ", "bcd"}},
      {"a block case change past the end of the last line has nothing to change or undo",
       {"", "ab"},
       [](Editor &ed) {
         ed.At(4, 2);
         // Column 4 is past the end of "ab"; with no block nothing changes, and the Q typed there
         // later is padded with one blank.
         ed.Cmd(ecUpperCaseBlock);
         EXPECT_EQ(ed.Text(), Join({"", "ab"}));
         EXPECT_FALSE(ed.e.CanUndo());
       },
       {4, 2}, false, {"", "ab Q"}},
      {"a column-mode unindent takes the caret along with the text right of the removed tab",
       {"x\tソ", "y\tz"},
       [](Editor &ed) {
         ed.Cmd(ecColumnSelect);
         ed.e.SetCaretAndSelection({3, 1}, {2, 2}, {3, 1});
         // The tab at column 2 goes from both lines, and the caret, at 3 before ソ, moves with ソ to
         // column 2.
         ed.Cmd(ecBlockUnindent);
         EXPECT_EQ(ed.Text(), Join({"xソ", "yz"}));
       },
       {2, 1}, false, {"xQソ", "yz"}},
      {"a normal copy pasted over a column block undoes from where it went in: the block's last line",
       {"abcd", "efgh", "ijkl"},
       [](Editor &ed) {
         ed.e.SetCaretAndSelection({3, 1}, {1, 1}, {3, 1});
         ed.Cmd(ecCopy);
         ed.Cmd(ecColumnSelect);
         ed.e.SetCaretAndSelection({3, 2}, {1, 1}, {3, 2});
         // The column block holds "ab" and "ef"; the paste removes it and puts the copied "ab" in
         // at {1, 2}, the block's last line.
         ed.Cmd(ecPaste);
         EXPECT_EQ(ed.Text(), Join({"cd", "abgh", "ijkl"}));
         ed.e.Undo();
         EXPECT_EQ(ed.Text(), Join({"abcd", "efgh", "ijkl"}));
         ed.At(2, 3);
       },
       {2, 3}, false, {"abcd", "efgh", "iQjkl"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Editor ed(c.lines);
    // Each case gets its own editor, so no caret, block or undo item carries over from one case to
    // the next.
    c.steps(ed);
    EXPECT_EQ(ed.e.CaretXY(), c.caret);
    EXPECT_EQ(ed.e.HasSelection(), c.selection);
    // A Q typed on a second byte would split that character, so the expected text shows whether
    // the caret stood on a boundary.
    ed.Type("Q");
    EXPECT_EQ(ed.Text(), Join(c.typed));
  }
}

}  // namespace
