// What the editor draws far into a long unwrapped line is what it draws for the same text at
// the start of a line: the same pixels, with highlighting, double-byte characters (also cut
// at the left edge), tabs and visible blanks, and a selection in each of its modes.
#include <QImage>
#include <gtest/gtest.h>

#include <string>

#include "components/editor/QmEdit.h"
#include "components/editor/QmHighlighterSQL.h"
#include "QmEdit_testutil.h"
#include "support/testutil.h"

namespace {

using qmedit_test::S;

// Whole SQL statements, 8 times over so that a tab after them keeps its width: the
// highlighter ends them in the state it starts a line in.
std::string Prefix() {
  const std::string piece = S("SELECT '日本のソバ', t.kaisu FROM ttTekiyoSaku t; ");
  std::string p;
  while (p.size() < 60000) p += piece;
  while (p.size() % 8 != 0) p += ' ';
  return p;
}

// 日 is 93 FA: both bytes can lead a character, so only a walk (or a look back over the
// whole run) tells which of them starts one. The runs of 日 start at column 12 in the first
// line and at 15 in the second: a column that starts a character in one line falls on a
// second byte in the other. ソ (83 5C) and 表 (95 5C) end in "\". The first line runs past
// the view; the second ends inside it.
const char *const kText[] = {
    "select x, '日日日日日日日日日日表ソ' as y\t, -- 注釈\tthe comment runs to the end of the line and past "
    "the right edge of the view, well past it",
    "from t where '日日日日日日日日日日' = a /* 注釈 */\tand b like '%ソ%'  ",
};

struct TFarCase {
  const char *Name;
  int Left;  // LeftChar in the short lines
  TQmSelectionMode Mode;
  TBufferPos BlockBegin, BlockEnd;  // in the short lines; {0, 0}: no selection
  bool Highlighter;
};

class Painted {
 public:
  Painted(const std::string &Prefix, const TFarCase &C) {
    e.resize(480, 120);
    if (C.Highlighter) e.SetHighlighter(&syn);
    e.SetOptions(e.Options() | OptionBit(eoShowSpecialChars));
    e.SetActiveLineColor(0x00E0FFFF);
    e.SetRightEdge(0);  // it stands at a column of the line, which the two scroll apart
    e.SelectedColor().SetBackground(0x0000FF);
    e.SelectedColor().SetForeground(clWhite);
    e.SetText(Prefix + S(kText[0]) + "\r\n" + Prefix + S(kText[1]));
    const int shift = static_cast<int>(Prefix.size());
    e.SetSelectionMode(C.Mode);
    e.SetCaretXY({shift + C.Left + 2, 2});
    if (C.BlockBegin.Line > 0)
      e.SetCaretAndSelection({shift + C.BlockEnd.Char, C.BlockEnd.Line}, {shift + C.BlockBegin.Char, C.BlockBegin.Line},
                             {shift + C.BlockEnd.Char, C.BlockEnd.Line});
    e.SetLeftChar(shift + C.Left);
  }
  ~Painted() { e.SetHighlighter(nullptr); }
  QImage Image() { return e.viewport()->grab().toImage(); }
  // Whether the cell of a line's column shows the selection's background.
  bool Selected(const QImage &Image, int Column, int Line) const {
    const QPoint at = e.RowColumnToPixels({Column, Line});
    for (int x = at.x(); x < at.x() + e.CharWidth(); ++x)
      for (int y = at.y(); y < at.y() + e.LineHeight(); ++y)
        if (Image.pixel(x, y) == qRgb(0xFF, 0, 0)) return true;
    return false;
  }

  TQmSQLSyn syn;
  TQmEdit e;
};

TEST(QmEditPaintFar, FarIntoALongLineLooksAsAtItsStart) {
  const TFarCase cases[] = {
      {"at a character's start", 1, smNormal, {0, 0}, {0, 0}, true},
      {"scrolled to the second byte of a double-byte character", 21, smNormal, {0, 0}, {0, 0}, true},
      {"scrolled into a tab", 44, smNormal, {0, 0}, {0, 0}, true},
      {"normal selection across the lines", 11, smNormal, {16, 1}, {20, 2}, true},
      // Column 20 falls on a second byte in the second line, column 29 in the first.
      {"column selection with its edges inside characters", 11, smColumn, {20, 1}, {29, 2}, true},
      {"line selection", 11, smLine, {15, 1}, {15, 2}, true},
      {"without a highlighter, partly selected", 21, smNormal, {24, 1}, {30, 1}, false},
  };
  const std::string far = Prefix();
  qmtest::EachCase(cases, [&](const TFarCase &c) {
    SCOPED_TRACE(c.Name);
    Painted atStart("", c), farIn(far, c);
    ASSERT_EQ(farIn.e.LeftChar(), static_cast<int>(far.size()) + c.Left);
    ASSERT_EQ(atStart.e.LeftChar(), c.Left);
    ASSERT_EQ(farIn.e.HasSelection(), c.BlockBegin.Line > 0);
    EXPECT_TRUE(farIn.Image() == atStart.Image());
  });
}

// Where the view or a column block cuts a double-byte character deep in a run of 日, the
// character is drawn whole: cut by the view, it shows as it does one column further left.
TEST(QmEditPaintFar, CharactersCutDeepInARunAreDrawnWhole) {
  const std::string far = Prefix();
  const int shift = static_cast<int>(far.size());
  // Column 21 is the second byte of the fifth 日 of the first line.
  Painted cut(far, {"", 21, smNormal, {0, 0}, {0, 0}, true}), whole(far, {"", 20, smNormal, {0, 0}, {0, 0}, true});
  const QImage a = cut.Image(), b = whole.Image();
  const int left = cut.e.GutterWidth() + 2, cw = cut.e.CharWidth();
  int differing = 0;
  for (int y = 0; y < cut.e.LineHeight() * 2; ++y)
    for (int x = left; x + 2 * cw < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x + cw, y);
  EXPECT_EQ(differing, 0);

  // The block's edges, columns 20 and 29, take in the characters they fall inside.
  Painted block(far, {"", 11, smColumn, {20, 1}, {29, 2}, true});
  const QImage c = block.Image();
  const struct {
    int Column, Line;
    bool Selected;
  } cells[] = {{19, 1, false}, {20, 1, true}, {29, 1, true}, {30, 1, false},
               {20, 2, false}, {21, 2, true}, {28, 2, true}, {29, 2, false}};
  for (const auto &cell : cells)
    EXPECT_EQ(block.Selected(c, shift + cell.Column, cell.Line), cell.Selected) << cell.Column << "," << cell.Line;
}

}  // namespace
