// A line longer than the scroll width, word wrap off: the caret and the block reach its
// end, never rest inside a character, and every change to it undoes byte for byte.
#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QmEdit_testutil.h"
#include "components/editor/QmEdit.h"
#include "support/testutil.h"

namespace {

using namespace qmedit_test;

// 1,023 bytes, then 表 (0x95 0x5C) across the width, then "bcd": 1,028 bytes.
const std::string kLong = std::string(1023, 'a') + "\x95\x5C" + "bcd";
const std::string kShort = "\x83\x41";  // ア
constexpr int kLongEnd = 1029;

bool OnTrailByte(const TQmEdit &e, const TBufferPos &p) {
  return p.Line >= 1 && p.Line <= e.Lines().Count() && e.Lines().IsTrailByte(p.Line - 1, p.Char);
}

void UndoAll(TQmEdit &e) {
  for (int i = 0; i < 100 && e.CanUndo(); ++i) e.Undo();
}

struct LongLineCase {
  const char *Name;
  bool LongLast;                                // the fixture's two lines swapped
  TQmEditorOptions Removed;                     // options switched off
  std::function<void(Editor &, int Line)> Act;  // Line: the long line's number
  std::string After;                            // the text after Act
  TBufferPos Caret;                             // {0, 0}: not checked
  bool Undo;                                    // every undo after Act gives back the fixture
};

TEST(QmEditLongLine, LineLongerThanTheScrollWidthStaysWhole) {
  ASSERT_EQ(TQmEdit().MaxScrollWidth(), 1024);
  const std::string first = kLong + "\r\n" + kShort, last = kShort + "\r\n" + kLong;
  const LongLineCase cases[] = {
      // End stopped at 1,025, on the second byte of 表.
      {"End", false, 0, [](Editor &ed, int) { ed.Cmd(ecLineEnd); }, first, {kLongEnd, 1}, false},
      {"Shift+End from the start selects the whole line", false, 0,
       [](Editor &ed, int) {
         ed.Cmd(ecSelLineEnd);
         EXPECT_EQ(ed.e.GetSelText(), kLong);
       },
       first, {kLongEnd, 1}, false},
      // A step right from just before 表 steps over both of its bytes, as on a short line.
      {"Right over the character across the width", false, 0,
       [](Editor &ed, int) {
         ed.At(1024, 1);
         ed.Cmd(ecRight);
       },
       first, {1026, 1}, false},
      {"select-all, long line first", false, 0,
       [](Editor &ed, int) {
         ed.Cmd(ecSelectAll);
         EXPECT_EQ(ed.e.GetSelText(), ed.Text());
       },
       first, {3, 2}, false},
      // A third of the line was selected: Delete left the rest, and so would a cut.
      {"select-all and Delete, long line last", true, 0,
       [](Editor &ed, int) {
         ed.Cmd(ecSelectAll);
         EXPECT_EQ(ed.e.GetSelText(), ed.Text());
         ed.Cmd(ecDeleteChar);
       },
       "", {1, 1}, true},
      // The paste went in between the bytes of 表, and that text was what undo kept.
      {"paste at the end, then undo", false, 0,
       [](Editor &ed, int line) {
         ed.At(1, line);
         ed.Cmd(ecLineEnd);
         QGuiApplication::clipboard()->setText("ok");
         ed.Cmd(ecPaste);
       },
       kLong + "ok\r\n" + kShort, {kLongEnd + 2, 1}, true},
      {"paste after the character across the width, long line last, then undo", true, 0,
       [](Editor &ed, int line) {
         ed.At(1026, line);
         QGuiApplication::clipboard()->setText("ok");
         ed.Cmd(ecPaste);
       },
       kShort + "\r\n" + kLong.substr(0, 1025) + "ok" + kLong.substr(1025), {1028, 2}, true},
      // Typing inside the line is not refused: only the end of a line at or past the width is.
      {"typed inside past the width, then undo", false, 0,
       [](Editor &ed, int) {
         ed.At(1027, 1);
         ed.Type("xy");
       },
       kLong.substr(0, 1026) + "xy" + kLong.substr(1026) + "\r\n" + kShort, {1029, 1}, true},
      // Typing at the end was refused with no sign, as in the blank area past the width.
      {"typed at the end inserts, then undo", false, 0,
       [](Editor &ed, int) {
         ed.Cmd(ecLineEnd);
         ed.Type("x");
       },
       kLong + "x\r\n" + kShort, {kLongEnd + 1, 1}, true},
      // The undo put the deleted text back one byte off and split a character.
      {"Backspace past the width without eoScrollPastEol, then undo", false, OptionBit(eoScrollPastEol),
       [](Editor &ed, int) {
         ed.Cmd(ecLineEnd);
         for (int i = 0; i < 4; ++i) ed.Cmd(ecDeleteLastChar);
       },
       std::string(1023, 'a') + "\r\n" + kShort, {1024, 1}, true},
      {"Backspace of the character across the width, long line last, then undo", true,
       OptionBit(eoScrollPastEol),
       [](Editor &ed, int line) {
         ed.At(1026, line);
         ed.Cmd(ecDeleteLastChar);
       },
       kShort + "\r\n" + std::string(1023, 'a') + "bcd", {1024, 2}, true},
  };
  qmtest::EachCase(cases, [&](const LongLineCase &c) {
    SCOPED_TRACE(c.Name);
    Editor ed({""});
    ed.e.SetOptions(ed.e.Options() & ~c.Removed);
    ASSERT_FALSE(ed.e.WordWrap());
    const std::string fixture = c.LongLast ? last : first;
    ed.e.SetText(fixture);
    ed.e.ClearUndo();
    c.Act(ed, c.LongLast ? 2 : 1);
    EXPECT_EQ(ed.Text(), c.After);
    if (c.Caret.Line != 0) {
      EXPECT_EQ(ed.e.CaretXY(), c.Caret);
    }
    EXPECT_FALSE(OnTrailByte(ed.e, ed.e.CaretXY()));
    EXPECT_FALSE(OnTrailByte(ed.e, ed.e.BlockBegin()));
    EXPECT_FALSE(OnTrailByte(ed.e, ed.e.BlockEnd()));
    if (c.Undo) {
      UndoAll(ed.e);
      EXPECT_EQ(ed.Text(), fixture);
      EXPECT_FALSE(OnTrailByte(ed.e, ed.e.CaretXY()));
    }
  });
}

// The view scrolls as far as the end of a line longer than the width, so End shows the caret
// and the text before it; a text whose lines fit keeps the width as its range.
TEST(QmEditLongLine, ViewScrollsToTheEndOfALongLine) {
  const struct {
    const char *Name;
    std::string Text;
    int Range;  // the horizontal scroll range
  } cases[] = {
      {"long line", kShort + "\r\n" + kLong, kLongEnd},
      {"lines up to the width", kShort + "\r\n" + std::string(1024, 'b'), 1024},
  };
  qmtest::EachCase(cases, [&](const auto &c) {
    SCOPED_TRACE(c.Name);
    Editor ed({""});
    ed.e.SetText(c.Text);
    const int cols = ed.e.CharsInWindow();
    ASSERT_GT(cols, 3);
    ed.At(1, 2);
    ed.Cmd(ecLineEnd);
    if (c.Range > 1024) {
      EXPECT_EQ(ed.e.CaretX(), kLongEnd);
      EXPECT_GE(ed.e.CaretX(), ed.e.LeftChar());
      EXPECT_LT(ed.e.CaretX(), ed.e.LeftChar() + cols);
      EXPECT_TRUE(ed.e.CaretInView());
    }
    ed.e.SetLeftChar(1 << 20);
    EXPECT_EQ(ed.e.LeftChar(), c.Range - cols + 1);
    ed.e.WMHScroll(SB_TOP, 0);
    ed.e.WMHScroll(SB_BOTTOM, 0);
    EXPECT_EQ(ed.e.LeftChar(), c.Range - cols + 1);
    ed.e.UpdateScrollBars();
    EXPECT_EQ(ed.e.ScrollInfo(sbHorizontal).Max, c.Range);
  });
  // The range follows the long line as it grows and shrinks.
  Editor ed({""});
  ed.e.SetText(kLong);
  const int cols = ed.e.CharsInWindow();
  ed.Cmd(ecLineEnd);
  ed.Type("xy");
  ed.e.SetLeftChar(1 << 20);
  EXPECT_EQ(ed.e.LeftChar(), kLongEnd + 2 - cols + 1);
  for (int i = 0; i < 6; ++i) ed.Cmd(ecDeleteLastChar);  // down to 1,023 bytes
  ed.e.SetLeftChar(1 << 20);
  EXPECT_EQ(ed.e.LeftChar(), 1024 - cols + 1);
}

// Lines up to the width keep their limits: the caret and the block go no further than one
// past the width in the blank area, and a character typed there is refused.
TEST(QmEditLongLine, BlankAreaPastTheEndKeepsTheScrollWidth) {
  Editor ed({"abc", std::string(1024, 'b').c_str()});
  ed.At(5000, 1);
  EXPECT_EQ(ed.e.CaretXY(), (TBufferPos{1025, 1}));
  ed.Type("x");
  EXPECT_EQ(ed.Text(), "abc\r\n" + std::string(1024, 'b'));
  ed.At(5000, 2);
  EXPECT_EQ(ed.e.CaretXY(), (TBufferPos{1025, 2}));
  ed.Type("x");
  EXPECT_EQ(ed.Text(), "abc\r\n" + std::string(1024, 'b'));
  ed.At(1024, 1);
  ed.Type("x");
  EXPECT_EQ(ed.Text(), "abc" + std::string(1020, ' ') + "x\r\n" + std::string(1024, 'b'));
  ed.e.SetSelectionMode(smColumn);
  ed.e.SetCaretAndSelection({1, 1}, {1, 1}, {5000, 2});
  EXPECT_EQ(ed.e.BlockEnd(), (TBufferPos{1025, 2}));
}

}  // namespace
