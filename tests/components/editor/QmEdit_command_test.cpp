// The editing commands: typing, deleting, line breaks, tabs, block indents, case changes,
// word positions and bracket matching, each checked with the undo it records.
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <cctype>
#include <random>

#include "QmEdit_testutil.h"
#include "components/editor/QmEdit.h"
#include "components/editor/QmHighlighterSQL.h"
#include "components/qtext.h"
#include "platform/cp932.h"
#include "support/testutil.h"

namespace {

using namespace qmedit_test;

// An editor that also takes key events.
struct KeyEditor : Editor {
  using Editor::Editor;
  // Sends a press and then a release with the same key, modifiers and text through
  // QApplication::sendEvent, so the editor gets a whole keystroke; the text is what gets typed,
  // and key 0 with text delivers characters that have no key code.
  void Key(int key, const QString &text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(&e, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(&e, &release);
  }
};

// Default options with only the auto-indent bit cleared, so a line break starts the new line in
// column 1 instead of under the indentation of the line it came from.
constexpr TQmEditorOptions NoAutoIndent = QM_DEFAULT_OPTIONS & ~OptionBit(eoAutoIndent);

TEST(QmEditTyping, AsciiAndJapaneseFromKeysAndTheInputMethod) {
  KeyEditor ed({"select  from t"});
  // Column 8 lies between the two blanks of "select  from t", so the insertions land after "select
  // ".
  ed.At(8, 1);
  ed.Key(Qt::Key_Asterisk, "*");
  ed.Key(0, QString::fromUtf8("表"));  // without composition: two characters
  QInputMethodEvent ime;
  ime.setCommitString(QString::fromUtf8("名前"));
  QApplication::sendEvent(&ed.e, &ime);
  EXPECT_EQ(ed.Text(), S("select *表名前 from t"));
  // The caret moves by bytes: 8, plus 1 for '*', 2 for 表 and 4 for 名前, gives 15.
  EXPECT_EQ(ed.e.CaretXY(), (TBufferPos{15, 1}));
  // Typed characters and input-method strings are insertions alike: one undo takes the run.
  ed.e.Undo();
  EXPECT_EQ(ed.Text(), S("select  from t"));
  ed.e.Redo();
  EXPECT_EQ(ed.Text(), S("select *表名前 from t"));
}

TEST(QmEditTyping, OverwriteKeepsDoubleByteCharactersWhole) {
  struct Case {
    const char *what, *line;
    int x;
    const char *input;
    bool ime;
    const char *expect;
  } cases[] = {
      {"ASCII over a double-byte character leaves a blank", "a漢b", 2, "x", false, "ax b"},
      {"ASCII over ASCII", "abc", 2, "x", false, "axc"},
      {"a string ending inside a double-byte character keeps it", "ab漢字", 2, "xy", true, "axy漢字"},
      {"a string over whole characters", "漢字c", 1, "かな", true, "かなc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Editor ed({c.line});
    // Insert mode off turns on overwrite for the typing that follows.
    ed.e.SetInsertMode(false);
    ed.At(c.x, 1);
    std::string in = S(c.input);
    // The input-method path writes the whole string in one call, while Type sends it character by
    // character, so both overwrite paths are checked.
    if (c.ime)
      ed.e.ImeResult(in);
    else
      ed.Type(in);
    EXPECT_EQ(ed.Text(), S(c.expect));
    while (ed.e.CanUndo()) ed.e.Undo();
    EXPECT_EQ(ed.Text(), S(c.line));
    // Redo replaces the restored text again rather than inserting beside it.
    while (ed.e.CanRedo()) ed.e.Redo();
    EXPECT_EQ(ed.Text(), S(c.expect));
  }
}

TEST(QmEditTyping, BeyondTheLineEndPadsInOneUndoStep) {
  Editor ed({"ab", "cd"});
  // Column 6 on the two-byte line "ab" needs three padding blanks (columns 3 to 5) before the x.
  ed.At(6, 1);
  ed.Type("x");
  EXPECT_EQ(ed.Text(), Join({"ab   x", "cd"}));
  // One undo removes the padding and the x together.
  ed.e.Undo();
  EXPECT_EQ(ed.Text(), Join({"ab", "cd"}));
  ed.e.Redo();
  EXPECT_EQ(ed.Text(), Join({"ab   x", "cd"}));
  // An input-method string at the end of a line adds nothing after itself.
  Editor ime({"ab"});
  // Column 3 is just past the end of "ab", so nothing is padded before the string either.
  ime.At(3, 1);
  ime.e.ImeResult(S("漢"));
  EXPECT_EQ(ime.Text(), S("ab漢"));
}

TEST(QmEditDelete, BackspaceAndDeleteOverDoubleByteCharacters) {
  struct Case {
    const char *what, *line;
    int x;
    TQmEditorCommand cmd;
    const char *expect;
    int caretX;
  } cases[] = {
      {"backspace after a kanji", "a漢b", 4, ecDeleteLastChar, "ab", 2},
      {"backspace after ASCII that follows a kanji whose trail has a lead value", "亜a", 4, ecDeleteLastChar,
       "亜", 3},
      {"delete before a kanji", "a漢b", 2, ecDeleteChar, "ab", 2},
      {"delete before ASCII", "a漢b", 4, ecDeleteChar, "a漢", 4},
      {"backspace after ASCII", "abc", 3, ecDeleteLastChar, "ac", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Editor ed({c.line});
    ed.At(c.x, 1);
    ed.Cmd(c.cmd);
    EXPECT_EQ(ed.Text(), S(c.expect));
    // For "a漢b" at 4, backspace removes both bytes of 漢 (columns 2 and 3), and the caret lands on
    // 2.
    EXPECT_EQ(ed.e.CaretX(), c.caretX);
    ed.e.Undo();
    EXPECT_EQ(ed.Text(), S(c.line));
  }
}

TEST(QmEditDelete, JoinsLinesAndDeletesWordsAndLines) {
  struct Case {
    const char *what;
    TBufferPos at;
    TQmEditorCommand cmd;
    std::string expect;
    TBufferPos caret;
  } cases[] = {
      {"backspace in column 1 joins", {1, 2}, ecDeleteLastChar, Join({"one twothree", "four"}), {8, 1}},
      {"delete at the end joins", {8, 1}, ecDeleteChar, Join({"one twothree", "four"}), {8, 1}},
      {"delete word", {1, 1}, ecDeleteWord, Join({" two", "three", "four"}), {1, 1}},
      {"delete word on blanks takes them", {4, 1}, ecDeleteWord, Join({"onetwo", "three", "four"}), {4, 1}},
      {"delete last word", {8, 1}, ecDeleteLastWord, Join({"one ", "three", "four"}), {5, 1}},
      {"delete to line end", {2, 1}, ecDeleteEOL, Join({"o", "three", "four"}), {2, 1}},
      {"delete to line start", {5, 1}, ecDeleteBOL, Join({"two", "three", "four"}), {1, 1}},
      {"delete line", {3, 2}, ecDeleteLine, Join({"one two", "four"}), {1, 2}},
      {"delete the last line empties it", {2, 3}, ecDeleteLine, Join({"one two", "three", ""}), {1, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Editor ed({"one two", "three", "four"});
    // Kept so that each case can check that a single undo restores the whole text.
    const std::string before = ed.Text();
    ed.At(c.at.Char, c.at.Line);
    ed.Cmd(c.cmd);
    EXPECT_EQ(ed.Text(), c.expect);
    EXPECT_EQ(ed.e.CaretXY(), c.caret);
    ed.e.Undo();
    EXPECT_EQ(ed.Text(), before);
  }
}

TEST(QmEditDelete, SmartBackspaceReturnsToAnOuterIndentation) {
  Editor ed({"begin", "  if x", "    y"});
  // The caret stands after the four blanks of "    y".
  ed.At(5, 3);
  // The first backspace goes back to column 3, the indentation of "  if x"; the second goes to
  // column 1, that of "begin".
  ed.Cmd(ecDeleteLastChar);
  EXPECT_EQ(ed.Text(), Join({"begin", "  if x", "  y"}));
  EXPECT_EQ(ed.e.CaretX(), 3);
  ed.Cmd(ecDeleteLastChar);
  EXPECT_EQ(ed.Text(), Join({"begin", "  if x", "y"}));
  // One undo restores both backspaces, so they are recorded as one undo step.
  ed.e.Undo();
  EXPECT_EQ(ed.Text(), Join({"begin", "  if x", "    y"}));
}

TEST(QmEditLineBreak, CarriesIndentationAndUndoes) {
  struct Case {
    const char *what;
    TQmEditorOptions options;
    TBufferPos at;
    TQmEditorCommand cmd;
    std::string expect;
    TBufferPos caret;
  } cases[] = {
      {"middle of an indented line", QM_DEFAULT_OPTIONS, {7, 2}, ecLineBreak, Join({"select", "  a, b", "  c", "from"}), {3, 3}},
      {"without auto-indent", NoAutoIndent, {7, 2}, ecLineBreak, Join({"select", "  a, b", "c", "from"}), {1, 3}},
      {"column 1 pushes the line down", QM_DEFAULT_OPTIONS, {1, 2}, ecLineBreak, Join({"select", "", "  a, bc", "from"}), {1, 3}},
      {"at the end of the line", QM_DEFAULT_OPTIONS, {10, 2}, ecLineBreak, Join({"select", "  a, bc", "  ", "from"}), {3, 3}},
      {"insert line keeps the caret", QM_DEFAULT_OPTIONS, {5, 2}, ecInsertLine, Join({"select", "  a,", "   bc", "from"}), {5, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Editor ed({"select", "  a, bc", "from"}, c.options);
    const std::string before = ed.Text();
    ed.At(c.at.Char, c.at.Line);
    ed.Cmd(c.cmd);
    EXPECT_EQ(ed.Text(), c.expect);
    EXPECT_EQ(ed.e.CaretXY(), c.caret);
    ed.e.Undo();
    EXPECT_EQ(ed.Text(), before);
    // Redo after undo gives back the same text as the command itself.
    ed.e.Redo();
    EXPECT_EQ(ed.Text(), c.expect);
  }
}

TEST(QmEditTabs, TabShiftTabAndBlockIndents) {
  // Smart tab: the column after the word and blanks of the line above.
  Editor smart({"select  name", ""});
  smart.At(1, 2);
  // The line above has "select" and two blanks, so the tab reaches column 9 by filling eight
  // blanks; shift-tab then removes them all.
  smart.Cmd(ecTab);
  EXPECT_EQ(smart.Text(), Join({"select  name", "        "}));
  smart.Cmd(ecShiftTab);
  EXPECT_EQ(smart.Text(), Join({"select  name", ""}));

  // Block indent and unindent of a selection over three lines, undone one at a time.
  Editor block({"a", "b", "c", "d"}, QM_DEFAULT_OPTIONS | OptionBit(eoTabIndent));
  block.e.SetTabWidth(2);
  block.e.SetCaretAndSelection({2, 3}, {1, 1}, {2, 3});
  block.Cmd(ecTab);
  EXPECT_EQ(block.Text(), Join({"  a", "  b", "  c", "d"}));
  block.Cmd(ecBlockIndent);
  EXPECT_EQ(block.Text(), Join({"    a", "    b", "    c", "d"}));
  // After two indents of two blanks each, the block start moves from column 1 to column 5.
  EXPECT_EQ(block.e.BlockBegin(), (TBufferPos{5, 1}));
  block.Cmd(ecShiftTab);
  EXPECT_EQ(block.Text(), Join({"  a", "  b", "  c", "d"}));
  // Tab, block indent and shift-tab are three separate undo steps, undone one at a time here.
  block.e.Undo();
  EXPECT_EQ(block.Text(), Join({"    a", "    b", "    c", "d"}));
  block.e.Undo();
  EXPECT_EQ(block.Text(), Join({"  a", "  b", "  c", "d"}));
  block.e.Undo();
  EXPECT_EQ(block.Text(), Join({"a", "b", "c", "d"}));
  block.e.Redo();
  block.e.Redo();
  EXPECT_EQ(block.Text(), Join({"    a", "    b", "    c", "d"}));

  // Unindent takes a tab alone, or blanks with a tab that follows them.
  Editor mixed({"\tx", "  \ty", "z"}, QM_DEFAULT_OPTIONS & ~OptionBit(eoTabsToSpaces));
  mixed.e.SetTabWidth(4);
  mixed.e.SetCaretAndSelection({2, 3}, {1, 1}, {2, 3});
  mixed.Cmd(ecBlockUnindent);
  EXPECT_EQ(mixed.Text(), Join({"x", "y", "z"}));
  mixed.e.Undo();
  EXPECT_EQ(mixed.Text(), Join({"\tx", "  \ty", "z"}));
}

TEST(QmEditCase, CaseCommandsKeepDoubleByteTextWhole) {
  struct Case {
    TQmEditorCommand cmd;
    const char *expect;
  } cases[] = {
      {ecUpperCase, "SELECT ア"},
      {ecToggleCase, "SElect ア"},
      {ecTitleCase, "Select ア"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmd);
    Editor ed({"seLECT ア"});
    // Column 3 is inside "seLECT", so each command changes that whole word: upper gives "SELECT",
    // toggle "SElect" and title "Select", while ア and the caret stay put.
    ed.At(3, 1);
    ed.Cmd(c.cmd);
    EXPECT_EQ(ed.Text(), S(c.expect));
    EXPECT_EQ(ed.e.CaretXY(), (TBufferPos{3, 1}));
    ed.e.Undo();
    EXPECT_EQ(ed.Text(), S("seLECT ア"));
  }
  // A block command over "ア" (0x83 0x41) leaves its trail byte alone.
  Editor block({"aア"});
  block.e.SetCaretAndSelection({4, 1}, {1, 1}, {4, 1});
  // No letter changes in lower case, yet the selection is still dropped, so it is set again before
  // the second command.
  block.Cmd(ecLowerCaseBlock);
  EXPECT_FALSE(block.e.HasSelection());
  block.e.SetCaretAndSelection({4, 1}, {1, 1}, {4, 1});
  block.Cmd(ecUpperCaseBlock);
  // Only the 'a' changes; ア comes out as it went in.
  EXPECT_EQ(block.Text(), S("Aア"));
  // A line block changes whole lines and undoes to them.
  Editor lines({"ab", "cd", "ef"});
  lines.e.SetSelectionMode(smLine);
  lines.e.SetCaretAndSelection({2, 2}, {2, 1}, {2, 2});
  lines.Cmd(ecUpperCaseBlock);
  EXPECT_EQ(lines.Text(), Join({"AB", "CD", "ef"}));
  lines.e.Undo();
  EXPECT_EQ(lines.Text(), Join({"ab", "cd", "ef"}));
}

TEST(QmEditWords, WordPositionsStopAtDoubleByteCharacters) {
  Editor ed({"select 品目名, t.x", "  next"});
  const std::string l = ed.e.Lines()[0];
  // Columns: "select" 1 to 6, 品目名 8 to 13 at two bytes each, ',' 14, 't' 16, the line ends at 19.
  EXPECT_EQ(ed.e.NextWordPosEx({1, 1}), (TBufferPos{8, 1}));
  // Each double-byte character is a stop of its own: from 品 at 8 the next stop is 目 at 10.
  EXPECT_EQ(ed.e.NextWordPosEx({8, 1}), (TBufferPos{10, 1}));
  EXPECT_EQ(ed.e.NextWordPosEx({14, 1}), (TBufferPos{16, 1}));
  EXPECT_EQ(ed.e.NextWordPosEx({19, 1}), (TBufferPos{3, 2}));
  EXPECT_EQ(ed.e.PrevWordPosEx({14, 1}), (TBufferPos{12, 1}));
  EXPECT_EQ(ed.e.PrevWordPosEx({8, 1}), (TBufferPos{1, 1}));
  EXPECT_EQ(ed.e.PrevWordPosEx({1, 2}), (TBufferPos{19, 1}));
  EXPECT_EQ(ed.e.WordEndEx({2, 1}), (TBufferPos{7, 1}));
  EXPECT_EQ(ed.e.WordStartEx({5, 1}), (TBufferPos{1, 1}));
  // Every column from 1 to one past the end must yield a position off any trail byte.
  for (int x = 1; x <= static_cast<int>(l.size()) + 1; ++x) {
    SCOPED_TRACE(x);
    EXPECT_FALSE(IsTrailByteAt(l, ed.e.NextWordPosEx({x, 1}).Char));
    EXPECT_FALSE(IsTrailByteAt(l, ed.e.PrevWordPosEx({x, 1}).Char));
  }
}

TEST(QmEditBrackets, MatchingSkipsStringsAndDoubleByteCharacters) {
  TQmSQLSyn syn;
  Editor ed({"select f(a, ')', (b)", "  , 表)"});
  ed.e.SetHighlighter(&syn);
  EXPECT_EQ(ed.e.GetMatchingBracketEx({9, 1}), (TBufferPos{7, 2}));
  EXPECT_EQ(ed.e.GetMatchingBracketEx({7, 2}), (TBufferPos{9, 1}));
  EXPECT_EQ(ed.e.GetMatchingBracketEx({18, 1}), (TBufferPos{20, 1}));
  // Column 2 holds 'e', which is no bracket, so the result is {0,0}.
  EXPECT_EQ(ed.e.GetMatchingBracketEx({2, 1}), (TBufferPos{0, 0}));
  ed.At(20, 1);
  // From the ')' at 20 the command moves the caret to its '(' at 18.
  ed.Cmd(ecMatchBracket);
  EXPECT_EQ(ed.e.CaretXY(), (TBufferPos{18, 1}));
  ed.e.SetHighlighter(nullptr);
  // "亜" ends in a byte of lead-byte value and "ー" in the byte of "[": neither hides a bracket.
  Editor dbcs({"(亜) [ー]"});
  // Columns: '(' 1, 亜 2 to 3, ')' 4, '[' 6, ー 7 to 8, ']' 9; this editor has no highlighter.
  EXPECT_EQ(dbcs.e.GetMatchingBracketEx({4, 1}), (TBufferPos{1, 1}));
  EXPECT_EQ(dbcs.e.GetMatchingBracketEx({1, 1}), (TBufferPos{4, 1}));
  EXPECT_EQ(dbcs.e.GetMatchingBracketEx({6, 1}), (TBufferPos{9, 1}));
  EXPECT_EQ(dbcs.e.GetMatchingBracketEx({9, 1}), (TBufferPos{6, 1}));
}

TEST(QmEditView, HalfPageDownByOneLessOnATwentyRowWindow) {
  Editor ed({""});
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line\r\n";
  ed.e.SetText(text);
  ed.e.SetOptions(QM_DEFAULT_OPTIONS | OptionBit(eoHalfPageScroll) | OptionBit(eoScrollByOneLess));
  ed.e.show();
  // The frame is the widget height less the viewport height; adding 20 line heights gives exactly
  // 20 visible rows.
  ed.e.resize(400, ed.e.height() - ed.e.viewport()->height() + 20 * ed.e.LineHeight());
  ASSERT_EQ(ed.e.LinesInWindow(), 20);
  ed.At(1, 1);
  ed.Cmd(ecPageDown);
  EXPECT_EQ(ed.e.CaretY(), 10);
}

// Random edits over mixed text, undone to the start and redone to the end byte for byte.
TEST(QmEditUndoReplay, RandomEditsUndoAndRedoExactly) {
  const std::string start = Join({"select 品目名, x", "  from t  -- 表", "\twhere a = 'あ'", "", "end"});
  qmtest::EachCase(qmtest::Numbers(1u, 41u), [&](unsigned seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Editor ed({""});
    ed.e.SetText(start);
    // Clearing the undo list makes the loaded text the point that undo must return to.
    ed.e.ClearUndo();
    const TQmEditorCommand cmds[] = {ecChar, ecChar, ecImeStr, ecDeleteLastChar, ecDeleteChar, ecLineBreak,
                                     ecDeleteWord, ecDeleteLastWord, ecDeleteLine, ecTab, ecShiftTab,
                                     ecInsertLine, ecUpperCase, ecDeleteEOL, ecBlockIndent, ecBlockUnindent,
                                     ecToggleMode, ecDeleteBOL, ecToggleCaseBlock, ecSelectAll};
    const std::string chars = "ab (),;'" + S("漢か");
    for (int step = 0; step < 40; ++step) {
      // std::max keeps the modulus at least 1.
      const int y = 1 + static_cast<int>(rng() % static_cast<unsigned>(std::max(1, ed.e.Lines().Count())));
      const std::string line = ed.e.Lines()[y - 1];
      int x = 1 + static_cast<int>(rng() % (line.size() + 1));
      // A column on a trail byte is stepped left onto its lead byte.
      if (IsTrailByteAt(line, x)) --x;
      ed.At(x, y);
      const TQmEditorCommand c = cmds[rng() % std::size(cmds)];
      // The block commands get a line range of up to three lines ending at column 1, clamped to
      // the last line.
      if (c == ecBlockIndent || c == ecBlockUnindent || c == ecToggleCaseBlock) {
        const int y2 = std::min(ed.e.Lines().Count(), y + 2);
        ed.e.SetCaretAndSelection({1, y2}, {1, y}, {1, y2});
      } else if (rng() % 3 == 0) {
        // A selection (either way round) for the command to replace or delete.
        const int y2 = 1 + static_cast<int>(rng() % static_cast<unsigned>(ed.e.Lines().Count()));
        const std::string l2 = ed.e.Lines()[y2 - 1];
        int x2 = 1 + static_cast<int>(rng() % (l2.size() + 1));
        if (IsTrailByteAt(l2, x2)) --x2;
        // One selection in four is made in line mode.
        ed.e.SetSelectionMode(rng() % 4 == 0 ? smLine : smNormal);
        ed.e.SetCaretAndSelection({x2, y2}, {x, y}, {x2, y2});
      }
      if (c == ecChar) {
        const std::size_t i = rng() % chars.size();
        const std::size_t n = cp932::CharLen(chars, cp932::CharStart(chars, i));
        // The character holding the random byte is sent byte by byte, so a double-byte character
        // arrives as two ecChar commands.
        for (std::size_t k = 0; k < n; ++k) ed.Cmd(ecChar, chars[cp932::CharStart(chars, i) + k]);
      } else if (c == ecImeStr) {
        std::string s = S("表示");
        ed.Cmd(ecImeStr, 0, s.data());
      } else {
        ed.Cmd(c);
      }
    }
    const std::string end = ed.Text();
    // The edits must have changed the text, or the undo and redo checks below would prove nothing.
    ASSERT_NE(end, start);
    int guard = 0;
    while (ed.e.CanUndo() && ++guard < 1000) ed.e.Undo();
    EXPECT_EQ(ed.Text(), start);
    guard = 0;
    while (ed.e.CanRedo() && ++guard < 1000) ed.e.Redo();
    EXPECT_EQ(ed.Text(), end);
    // Redone changes undo again as they came.
    guard = 0;
    while (ed.e.CanUndo() && ++guard < 1000) ed.e.Undo();
    EXPECT_EQ(ed.Text(), start);
  });
}

}  // namespace

namespace {

TEST(QmEditColumnBlocks, ReplacingAndDeletingUndoWithoutPadding) {
  // A column block over lines of which one is too short to reach it.
  Editor ed({"abcdef", "ab", "abcdef"});
  ed.e.SetSelectionMode(smColumn);
  ed.e.SetCaretAndSelection({5, 3}, {3, 1}, {5, 3});
  ed.Cmd(ecChar, 'x');
  EXPECT_EQ(ed.Text(), Join({"abef", "ab", "abxef"}));  // typed where the caret stood
  ed.e.Undo();
  EXPECT_EQ(ed.Text(), Join({"abcdef", "ab", "abcdef"}));
  ed.e.SetCaretAndSelection({5, 3}, {3, 1}, {5, 3});
  ed.Cmd(ecDeleteChar);
  EXPECT_EQ(ed.Text(), Join({"abef", "ab", "abef"}));
  ed.e.Undo();
  EXPECT_EQ(ed.Text(), Join({"abcdef", "ab", "abcdef"}));
  // Redo deletes the same columns again, still leaving the short line as it was.
  ed.e.Redo();
  EXPECT_EQ(ed.Text(), Join({"abef", "ab", "abef"}));
}

// Handlers hooked in order see a command before and after it runs and may take it.
struct Hook : TObject {
  // Each call is recorded as whether it came after the command, and the command.
  std::vector<std::pair<bool, TQmEditorCommand>> seen;
  bool take = false;
  void Handle(TObject *, bool after, bool &handled, TQmEditorCommand &cmd, char &, void *, void *) {
    seen.emplace_back(after, cmd);
    // With take set, this handler claims every ecChar, so the editor neither runs it nor passes it
    // on.
    if (take && cmd == ecChar) handled = true;
  }
};

TEST(QmEditCommands, HookedHandlersAndEventsMayTakeACommand) {
  Editor ed({"ab"});
  Hook first, second;
  ed.e.RegisterCommandHandler(THookedCommandEvent::Of<&Hook::Handle>(&first), nullptr);
  ed.e.RegisterCommandHandler(THookedCommandEvent::Of<&Hook::Handle>(&second), nullptr);
  ed.At(3, 1);
  ed.Type("c");
  EXPECT_EQ(ed.Text(), "abc");
  // The second handler sees the typed character twice, once before and once after it is carried
  // out.
  EXPECT_EQ(second.seen, (std::vector<std::pair<bool, TQmEditorCommand>>{{false, ecChar}, {true, ecChar}}));
  first.take = true;
  ed.Type("d");
  EXPECT_EQ(ed.Text(), "abc");
  EXPECT_EQ(second.seen.size(), 2u);  // the first handler took it before the second saw it
  ed.e.UnregisterCommandHandler(THookedCommandEvent::Of<&Hook::Handle>(&first));
  // With the first handler gone, this event turns each typed character to upper case before it is
  // inserted.
  ed.e.OnProcessCommand = [](TObject *, TQmEditorCommand &c, char &ch, void *) {
    if (c == ecChar) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  };
  ed.Type("e");
  EXPECT_EQ(ed.Text(), "abcE");
  // Editing commands do nothing on a read-only editor.
  ed.e.SetReadOnly(true);
  // Each command, including clear all, is sent with the character 'x'; none may change the text.
  for (TQmEditorCommand c : {ecChar, ecDeleteLastChar, ecLineBreak, ecDeleteLine, ecTab, ecUpperCase, ecClearAll})
    ed.Cmd(c, 'x');
  EXPECT_EQ(ed.Text(), "abcE");
  std::string help;
  ed.e.OnContextHelp = [&](TObject *, const std::string &word) { help = word; };
  ed.At(2, 1);
  // Context help reports the whole word under the caret, not the text to the left of it.
  ed.Cmd(ecContextHelp);
  EXPECT_EQ(help, "abcE");
}

}  // namespace
