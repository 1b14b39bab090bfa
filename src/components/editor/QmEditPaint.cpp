// Painting of the editor: the gutter and the text rows, cell by cell, with the
// highlighter's colours, the selection in its three modes, the active line, visible blanks,
// tabs and line ends, and the right edge.
#include <QPainter>
#include <algorithm>
#include <climits>

#include "components/editor/QmEdit.h"
#include "components/qtext.h"
#include "platform/cp932.h"

namespace {

// Each of these bytes is drawn as a centred sign in its cell rather than as text. kEolMark also
// travels through lookOf as the byte of the cell just past a line's end, and the run loop
// recognises it there by value.
constexpr unsigned char kBlankMark = 0xB7;
constexpr unsigned char kTabMark = 0xBB;
constexpr unsigned char kEolMark = 0xB6;

// The look of one cell. The defaulted == compares colours and style together, and the run loop in
// PaintTextLines merges neighbouring cells into one draw call only while this comparison holds.
struct TCellLook {
  TColor Fg, Bg;
  TFontStyles Style;
  bool operator==(const TCellLook &) const = default;
};

// Whether the byte at 1-based Index of Text is the second byte of a double-byte character,
// as a walk from the start of Text decides it. The answer comes from looking back instead:
// the nearest byte before Index that cannot lead a character ends one, and the bytes after it
// pair up from there. So the cost is the run of lead-range bytes just before Index, and a
// column far into a long line costs no more than one near its start.
bool TrailByteAt(std::string_view Text, int Index) {
  // A byte at index 1 cannot be a trail byte, and an index past the end has no byte, so both
  // answer false.
  if (Index < 2 || static_cast<std::size_t>(Index) > Text.size()) return false;
  const std::size_t at = static_cast<std::size_t>(Index) - 1;
  std::size_t leads = 0;
  while (leads < at && cp932::IsLeadByte(Text[at - 1 - leads])) ++leads;
  // An odd run of lead-range bytes leaves the last of them unpaired, so the byte at Index
  // completes it. For example, with two lead-range bytes before Index, the first two pair up and
  // Index starts a new character.
  return leads % 2 == 1;
}

}  // namespace

// Sets the background in priority order. The active-line colour wins on the caret's line, then a
// highlighter whitespace background that is set, then the control colour. Callers with no line
// pass 0, which takes the active-line colour only if FCaretY is 0.
TColor TCustomQmEdit::EditorBackground(int Line) const {
  if (FActiveLineColor != clNone && Line == FCaretY) return FActiveLineColor;
  if (FHighlighter) {
    if (const TQmHighlighterAttributes *ws = FHighlighter->GetDefaultAttribute(SYN_ATTR_WHITESPACE))
      if (ws->Background() != clNone) return ws->Background();
  }
  return FColor;
}

// Counted calls nest. A ttBefore fires only as the lock goes from 0 to 1, and a ttAfter only when
// it is 1 before dropping. So for Before, Before, After, After, only the first and the last fire.
// An uncounted call fires only while no counted pair is open.
void TCustomQmEdit::DoOnPaintTransient(TTransientType Type, bool Counted) {
  bool fire;
  if (Counted) {
    if (Type == ttBefore) {
      fire = FPaintTransientLock == 0;
      ++FPaintTransientLock;
    } else {
      fire = FPaintTransientLock == 1;
      if (FPaintTransientLock > 0) --FPaintTransientLock;
    }
  } else {
    fire = FPaintTransientLock == 0;
  }
  if (!fire || !OnPaintTransient) return;
  // Outside PaintTo FCanvas is null, so the handler gets no painter and must draw on its own.
  if (!FCanvas) {
    OnPaintTransient(this, nullptr, Type);
    return;
  }
  FCanvas->save();
  FCanvas->setFont(ControlFont());
  FCanvas->setBrush(ToQColor(FColor));
  // Restores the painter even if the handler throws, so its font, brush and pen changes never leak
  // into later painting.
  const TQmScopeExit restore([this] { FCanvas->restore(); });
  OnPaintTransient(this, FCanvas, Type);
}

// Paints one damaged rectangle. It draws the gutter and text parts separately, then plugins,
// OnPaint and the transient handler, then the input-method text, and the caret last so it lies
// over everything. FCanvas points at Canvas only for the length of this call.
void TCustomQmEdit::PaintTo(QPainter &Canvas, const QRect &Clip) {
  if (FCharWidth <= 0 || FTextHeight <= 0) return;
  FCanvas = &Canvas;
  const int cw = FCharWidth, lh = FTextHeight;
  const int textLeft = FGutterWidth + 2;
  // Converts clip pixels to text columns. With cw 8, gutter 30 (textLeft 32), FLeftChar 1 and clip
  // left 50: 1 + 18 / 8 = column 3. A clip starting in the gutter begins at FLeftChar.
  const int firstCol = Clip.left() > textLeft ? FLeftChar + (Clip.left() - textLeft) / cw : FLeftChar;
  // Rounds up so a partly covered cell is included. With clip right 99: 1 + (100 + 8 - 33) / 8 =
  // column 10.
  const int lastCol = FLeftChar + (Clip.right() + 1 + cw - FGutterWidth - 3) / cw;
  // A negative clip top cannot start above the first shown row.
  const int firstRow = std::max(FTopLine, FTopLine + Clip.top() / lh);
  // Ceiling of the clip bottom in rows, clamped to real display rows. With lh 16 and bottom 47
  // this gives FTopLine + 3.
  const int lastRow = ClampToRange((Clip.bottom() + 1 + lh - 1) / lh + FTopLine, 1, DisplayLineCount());
  try {
    // The gutter part and the text part of the clip.
    if (Clip.left() < FGutterWidth) {
      QRect g = Clip;
      g.setRight(std::min(Clip.right(), FGutterWidth - 1));
      PaintGutter(Canvas, g, firstRow, lastRow);
    }
    if (Clip.right() + 1 > FGutterWidth) {
      QRect t = Clip;
      t.setLeft(std::max(Clip.left(), FGutterWidth));
      PaintTextLines(Canvas, t, firstRow, lastRow, firstCol, lastCol);
    }
    for (TQmEditPlugin *p : FPlugins) p->AfterPaint(Canvas, Clip, firstRow, lastRow);
    if (OnPaint) {
      Canvas.save();
      Canvas.setFont(ControlFont());
      Canvas.setBrush(ToQColor(FColor));
      OnPaint(this, Canvas);
      Canvas.restore();
    }
    DoOnPaintTransient(ttAfter);
  } catch (...) {
    // Clears FCanvas before passing the exception on, so DoOnPaintTransient never gets a painter
    // that is no longer active.
    FCanvas = nullptr;
    throw;
  }
  // The text being composed in the input method, then the caret over everything.
  if (!FImePreedit.isEmpty()) {
    const std::string text = FromQ(FImePreedit);
    const QPoint at = FCaretPos - FCaretOffset - QPoint(0, 1);
    // Each byte of the composed text takes one cell width.
    const QRect r(at, QSize(static_cast<int>(text.size()) * cw, lh));
    FTextDrawer->BeginDrawing(&Canvas);
    FTextDrawer->SetStyle(FFont->Style() | fsUnderline);
    FTextDrawer->SetForeColor(FFont->Color());
    FTextDrawer->SetBackColor(EditorBackground(FCaretY));
    FTextDrawer->ExtTextOut(r.left(), r.top(), ETO_OPAQUE | ETO_CLIPPED, &r, text, static_cast<int>(text.size()));
    FTextDrawer->EndDrawing();
  }
  if (FCaretVisible && FCaretBlinkOn && CaretRect().intersects(Clip)) {
    Canvas.save();
    // Difference against white inverts whatever lies under the caret rectangle, so the caret shows
    // on any background.
    Canvas.setCompositionMode(QPainter::CompositionMode_Difference);
    Canvas.fillRect(CaretRect(), Qt::white);
    Canvas.restore();
  }
  FCanvas = nullptr;
}

// ---- gutter ----------------------------------------------------------------------------------

void TCustomQmEdit::DrawMark(QPainter &Canvas, const TQmEditMark &Mark, int &Offset, int MarkRow) {
  // Gives the pixel top of the row, relative to the first shown row.
  const int top = (MarkRow - FTopLine) * FTextHeight;
  TImageList *images = FBookMarkOpt->BookmarkImages();
  // Internal glyphs cover only indices 0 to 9 and only the first mark of a line, where Offset is
  // still 0. The image set is created on first use.
  if (Mark.InternalImage || !images) {
    if (Mark.ImageIndex >= 0 && Mark.ImageIndex <= 9 && Offset == 0) {
      if (!FInternalImages) FInternalImages = std::make_unique<TQmInternalImage>("QmEditInternalImages", 10);
      FInternalImages->DrawCell(Canvas, Mark.ImageIndex, FBookMarkOpt->LeftMargin() + Offset, top, FTextHeight);
    }
  } else if (Mark.ImageIndex >= 0 && Mark.ImageIndex < images->Count()) {
    // The group drawn first restarts at offset 0. The first mark of the other group on a line that
    // has none yet starts one step right.
    if (Mark.IsBookmark() == FBookMarkOpt->DrawBookmarksFirst())
      Offset = 0;
    else if (Offset == 0)
      Offset = FBookMarkOpt->Xoffset();
    images->Draw(Canvas, FBookMarkOpt->LeftMargin() + Offset, top, Mark.ImageIndex);
  }
  // Offset is the per-line slot from PaintGutter. It grows by one step per mark, so later marks on
  // the same line move right, and OnGutterPaint receives the final value.
  Offset += FBookMarkOpt->Xoffset();
}

// Lays down the gradient or gutter colour, then line numbers, wrap glyphs, the border and marks,
// in that order. The clip is limited to the gutter so nothing spills into the text.
void TCustomQmEdit::PaintGutter(QPainter &Canvas, const QRect &Clip, int FirstRow, int LastRow) {
  Canvas.save();
  const QRect gutterClip = Clip.intersected(QRect(0, 0, FGutterWidth, viewport()->height()));
  Canvas.setClipRect(gutterClip);
  const int lh = FTextHeight;
  const int firstLine = std::max(1, RowToLine(FirstRow));
  const int lastLine = std::min(FLines->Count(), RowToLine(LastRow));
  const bool gradient = FGutter->Gradient();
  if (gradient)
    DrawGradient(Canvas, FGutter->GradientStartColor(), FGutter->GradientEndColor(), true,
                 QRect(0, 0, FGutterWidth, viewport()->height()), FGutter->GradientSteps());
  const QColor gutterColor = ToQColor(FGutter->Color());

  if (FGutter->ShowLineNumbers()) {
    if (FGutter->UseFontStyle()) {
      FTextDrawer->SetBaseFont(&FGutter->Font());
    } else {
      TFont plain;
      plain.Assign(*FFont);
      plain.SetStyle(0);
      FTextDrawer->SetBaseFont(&plain);
    }
    FTextDrawer->BeginDrawing(&Canvas);
    FTextDrawer->SetForeColor(FGutter->UseFontStyle() ? FGutter->Font().Color() : FFont->Color());
    FTextDrawer->SetBackColor(FGutter->Color());
    // The right edge of each number cell, never left of the border's position.
    const int right = std::max(Clip.right() + 1, FGutterWidth - 2);
    int bottom = 0;
    for (int line = firstLine; line <= lastLine; ++line) {
      const int row = LineToRow(line);
      const int y = (row - FTopLine) * lh;
      // Under word wrap a line spans several rows but its number fills only the first. The
      // continuation rows between numbers get the gutter colour here, unless a gradient is
      // showing.
      if (FWordWrap && !gradient && y > bottom) Canvas.fillRect(QRect(Clip.left(), bottom, right - Clip.left(), y - bottom), gutterColor);
      std::string text = FGutter->LineNumberText(line);
      // Lets the handler replace the number text before it is measured and drawn.
      OnGutterGetText(this, line, text);
      const QRect r(Clip.left(), y, right - Clip.left(), lh);
      // Right-aligns the number: its width in drawer cells is subtracted from the gutter width,
      // less RightOffset and 2 pixels.
      const int tx = FGutterWidth - FGutter->RightOffset() - static_cast<int>(text.size()) * FTextDrawer->CharWidth() - 2;
      const int ty = y + (lh - FTextDrawer->CharHeight()) / 2;
      // Without ETO_OPAQUE the gradient behind stays visible.
      FTextDrawer->ExtTextOut(tx, ty, gradient ? ETO_CLIPPED : (ETO_OPAQUE | ETO_CLIPPED), &r, text,
                              static_cast<int>(text.size()));
      bottom = y + lh;
    }
    // Fills the rows below the last number line down to the clip bottom.
    if (!gradient && bottom <= Clip.bottom())
      Canvas.fillRect(QRect(Clip.left(), bottom, right - Clip.left(), Clip.bottom() + 1 - bottom), gutterColor);
    FTextDrawer->EndDrawing();
    // Puts back the editor font, since the text rows use the same drawer.
    FTextDrawer->SetBaseFont(FFont.get());
  } else if (!gradient) {
    Canvas.fillRect(gutterClip, gutterColor);
  }

  if (FWordWrap && FWordWrapGlyph->Visible()) {
    for (int row = FirstRow; row <= LastRow; ++row) {
      // Skips each row that is the first row of its line, so only continuation rows get the wrap
      // glyph.
      if (LineToRow(RowToLine(row)) == row) continue;
      FWordWrapGlyph->Draw(Canvas, FGutterWidth - FGutter->RightOffset() - FWordWrapGlyph->Width() - 2,
                           (row - FTopLine) * lh, lh);
    }
  }

  if (FGutter->BorderStyle() != gbsNone && Clip.right() + 1 >= FGutterWidth - 2) {
    const int top = Clip.top(), bottom = Clip.bottom();
    // The middle style draws the border one pixel in from the edge, then repaints the outermost
    // column in the gutter colour.
    if (FGutter->BorderStyle() == gbsMiddle) {
      Canvas.setPen(ToQColor(FGutter->BorderColor()));
      Canvas.drawLine(FGutterWidth - 2, top, FGutterWidth - 2, bottom);
      Canvas.setPen(gutterColor);
      Canvas.drawLine(FGutterWidth - 1, top, FGutterWidth - 1, bottom);
    } else {
      Canvas.setPen(ToQColor(FGutter->BorderColor()));
      Canvas.drawLine(FGutterWidth - 1, top, FGutterWidth - 1, bottom);
    }
  }

  if (FBookMarkOpt->GlyphsVisible() && FMarks->Count() > 0 && lastLine >= firstLine) {
    // One offset per visible line, shared by both passes, so the second group lines up after the
    // first on the same line.
    std::vector<int> offsets(static_cast<std::size_t>(lastLine - firstLine + 1), 0);
    for (int pass = 0; pass < 2; ++pass) {
      // Pass 0 draws the group DrawBookmarksFirst names, and pass 1 draws the other.
      const bool bookmarks = pass == 0 ? FBookMarkOpt->DrawBookmarksFirst() : !FBookMarkOpt->DrawBookmarksFirst();
      for (int i = 0; i < FMarks->Count(); ++i) {
        const TQmEditMark &m = *FMarks->Items(i);
        if (!m.Visible || m.Line < firstLine || m.Line > lastLine || m.IsBookmark() != bookmarks) continue;
        DrawMark(Canvas, m, offsets[static_cast<std::size_t>(m.Line - firstLine)], LineToRow(m.Line));
      }
    }
    if (OnGutterPaint)
      for (int line = firstLine; line <= lastLine; ++line)
        OnGutterPaint(this, line, offsets[static_cast<std::size_t>(line - firstLine)],
                      (LineToRow(line) - FTopLine) * lh);
  } else if (OnGutterPaint) {
    for (int line = firstLine; line <= lastLine; ++line) OnGutterPaint(this, line, 0, (LineToRow(line) - FTopLine) * lh);
  }
  Canvas.restore();
}

// ---- text ------------------------------------------------------------------------------------

void TCustomQmEdit::PaintTextLines(QPainter &Canvas, QRect Clip, int FirstRow, int LastRow, int FirstCol,
                                   int LastCol) {
  // Paints each text row of the clip as runs of equal-looking cells. It also paints the margin
  // left of the text, the right edge, mark signs and the area below the last row.
  Canvas.save();
  Canvas.setClipRect(Clip);
  const int cw = FCharWidth, lh = FTextHeight;
  // INT_MIN never falls inside a clip, so a right edge of 0 or less draws no line.
  const int edgeX = FRightEdge > 0 ? FRightEdge * cw + FTextOffset : INT_MIN;
  auto drawEdge = [&](int top, int bottom) {
    if (edgeX >= Clip.left() && edgeX <= Clip.right()) {
      const QPen pen = Canvas.pen();  // the text drawer's colour
      Canvas.setPen(ToQColor(FRightEdgeColor));
      Canvas.drawLine(edgeX, top, edgeX, bottom);
      Canvas.setPen(pen);
    }
  };
  // The marks of blanks, tabs and line ends are the bytes 0xB7, 0xBB and 0xB6, shown as
  // the signs those bytes stand for in the Western code page, centred in their cells.
  auto drawMark = [&](int column, int top, unsigned char mark, TColor color) {
    const QPen pen = Canvas.pen();
    Canvas.setPen(ToQColor(color));
    Canvas.drawText(QRect(FTextOffset + (column - 1) * cw, top, cw, lh), Qt::AlignCenter, QString(QChar(mark)));
    Canvas.setPen(pen);
  };
  // Drawn once over the whole clip, then again after each row and below the text, since opaque
  // text cells paint over it.
  drawEdge(Clip.top(), Clip.bottom());

  // The margin left of the text.
  const int textLeft = FGutterWidth + 2;
  if (Clip.left() < textLeft) {
    if (FHighlighter) FHighlighter->ResetRange();
    // Margin and below-text fills use EditorBackground(0), the colour for no particular line.
    Canvas.fillRect(QRect(Clip.left(), Clip.top(), textLeft - Clip.left(), Clip.height()), ToQColor(EditorBackground(0)));
    // Clip is a local copy. Moving its left edge affects only the edge test and the fill below the
    // text, not the painter's clip.
    Clip.setLeft(textLeft);
  }

  // The selection in display positions. A column block is shown as the bytes a column edit
  // takes: the same columns of each line it covers, counted from the line's start, whatever
  // rows word wrap shows the line in.
  bool hasSel = HasSelection() && !(FHideSelection && !hasFocus());
  const bool columnBlock = FActiveSelectionMode == smColumn;
  TDisplayPos selStart, selEnd;
  std::pair<int, int> blockColumns;
  // A range of 0 to -1 matches no line, so without a column block every line gets empty taken
  // columns.
  int blockFirstLine = 0, blockLastLine = -1;
  if (hasSel) {
    const TBufferPos s = BlockStart(), f = BlockFinish();
    // A block entirely above or below the painted rows turns off selection painting for this pass.
    if (f.Line < RowToLine(FirstRow) || s.Line > RowToLine(std::max(LastRow, FirstRow))) hasSel = false;
    selStart = BufferToDisplayPos(s);
    selEnd = BufferToDisplayPos(f);
    if (hasSel && columnBlock) {
      blockFirstLine = s.Line;
      blockLastLine = f.Line;
      blockColumns = ColumnBlockColumns();
    }
    if (FActiveSelectionMode == smLine) {
      selStart = {1, LineToRow(s.Line)};
      // Line mode selects whole rows. Under wrap the last row is the one before the next line's
      // first row; without wrap rows and lines coincide.
      selEnd = {INT_MAX / 2, FWordWrap ? LineToRow(f.Line + 1) - 1 : f.Line};
      if (selEnd.Row < selStart.Row) selEnd.Row = selStart.Row;
    }
  }

  const TQmHighlighterAttributes *commentAttr = FHighlighter ? FHighlighter->GetDefaultAttribute(SYN_ATTR_COMMENT) : nullptr;
  const TQmHighlighterAttributes *spaceAttr = FHighlighter ? FHighlighter->GetDefaultAttribute(SYN_ATTR_WHITESPACE) : nullptr;
  const bool useHighlighter = FHighlighter && FHighlighter->Enabled();

  FTextDrawer->SetBaseStyle(FFont->Style());
  FTextDrawer->BeginDrawing(&Canvas);
  int line = 0;
  std::string expanded;
  // The token attributes of the bytes attrFirst .. attrFirst + attrs.size() - 1 of the line:
  // on an unwrapped line only those of the columns in the clip, so that a long line costs
  // the scan and not a cell for each of its bytes.
  std::vector<const TQmHighlighterAttributes *> attrs;
  int attrFirst = 0;
  const TQmHighlighterAttributes *trailingAttr = nullptr;
  TColor lineFg = FFont->Color(), lineBg = FColor;
  bool special = false;
  // The display columns of the line, counted from its start, that the column block takes.
  int takenFrom = 0, takenTo = 0;
  const int maxRow = std::min(LastRow, DisplayLineCount());
  for (int row = FirstRow; row <= maxRow; ++row) {
    const int rowLine = RowToLine(row);
    if (rowLine < 1 || rowLine > FLines->Count()) break;
    if (rowLine != line) {
      line = rowLine;
      expanded = FLines->ExpandedLineText(line - 1);
      const int size = static_cast<int>(expanded.size());
      // Unwrapped lines keep attributes only for the clip's columns. With FirstCol 200, LastCol
      // 260 and a 230-byte line, that is bytes 199 to 229, 31 slots. Wrapped lines keep all, since
      // any row may show any part.
      attrFirst = FWordWrap ? 0 : std::min(FirstCol - 1, size);
      const int attrEnd = FWordWrap ? size : std::clamp(LastCol, attrFirst, size);
      attrs.assign(static_cast<std::size_t>(attrEnd - attrFirst), nullptr);
      trailingAttr = nullptr;
      if (useHighlighter) {
        if (line == 1)
          FHighlighter->ResetRange();
        else
          FHighlighter->SetRange(FLines->LineRangeState(line - 2));
        FHighlighter->SetLine(expanded, line - 1);
        const TQmHighlighterAttributes *last = nullptr;
        while (!FHighlighter->AtLineEnd()) {
          const int pos = FHighlighter->GetTokenPos();
          const int len = static_cast<int>(FHighlighter->GetToken().size());
          last = FHighlighter->GetTokenAttribute();
          const int from = std::max(pos, attrFirst), to = std::min(pos + len, attrEnd);
          for (int i = from; i < to; ++i) attrs[static_cast<std::size_t>(i - attrFirst)] = last;
          FHighlighter->Next();
        }
        // Cells past the text take the comment look when the line ends in a comment, otherwise the
        // whitespace look.
        trailingAttr = (last && last == commentAttr) ? commentAttr : spaceAttr;
      }
      takenFrom = takenTo = 0;
      if (line >= blockFirstLine && line <= blockLastLine) {
        const std::string &text = (*FLines)[line - 1];
        const auto [first, end] = ColumnBlockBytes(text, blockColumns);
        // Converts the block's byte bounds on this line to display columns, expanding tabs with
        // FTabWidth.
        takenFrom = CharIndexToColumn(first, FTabWidth, text);
        takenTo = CharIndexToColumn(end, FTabWidth, text);
      }
      lineFg = FFont->Color();
      lineBg = EditorBackground(line);
      special = false;
      // The handler may mark the line special and change its colours. A special line's selection
      // then swaps those two colours.
      OnSpecialLineColors(this, line, special, lineFg, lineBg);
    }
    const TColor selFg = special ? lineBg : FSelectedColor->Foreground();
    const TColor selBg = special ? lineFg : FSelectedColor->Background();
    const bool activeLine = FActiveLineColor != clNone && line == FCaretY;

    // The part of the expanded line this row shows.
    int segStart = 0, segLen = static_cast<int>(expanded.size());
    if (FWordWrap) {
      // Under wrap each row shows a slice of the expanded line, starting where its first column
      // maps in the buffer.
      const TBufferPos b = FWordWrap->DisplayToBufferPos({1, row});
      segStart = b.Char - 1;
      segLen = FWordWrap->RowLength(row);
    }
    const std::string_view rowText = std::string_view(expanded).substr(
        std::min<std::size_t>(expanded.size(), static_cast<std::size_t>(segStart)),
        static_cast<std::size_t>(segLen));
    const bool lastRowOfLine = segStart + segLen >= static_cast<int>(expanded.size());
    // 0 matches no column, so only the line's last row gets a line-end cell.
    const int eolCol = lastRowOfLine ? segLen + 1 : 0;

    // Selected columns of this row: [a, b).
    int selA = 0, selB = 0;
    if (columnBlock) {
      // A row that goes on in the next shows none of the columns past its end.
      selA = takenFrom - segStart;
      selB = lastRowOfLine ? takenTo - segStart : std::min(takenTo - segStart, segLen + 1);
    } else if (hasSel && row >= selStart.Row && row <= selEnd.Row) {
      selA = 1;
      selB = INT_MAX / 2;
      // Only normal mode cuts the first and last rows. For example, selStart {5, 3} and selEnd {2,
      // 4} select columns 5 onward on row 3 and column 1 on row 4.
      if (FActiveSelectionMode == smNormal) {
        if (row == selStart.Row) selA = selStart.Column;
        if (row == selEnd.Row) selB = selEnd.Column;
      }
    }

    // Fills byte with the cell's character, or a blank or the line-end mark past the row's text.
    // It returns the look from the token attribute, the special-line rules and the selection,
    // which is applied last and overrides all.
    auto lookOf = [&](int col, unsigned char &byte) {
      const int e = col - 1;  // 0-based in the row
      const TQmHighlighterAttributes *a = nullptr;
      if (e < segLen) {
        byte = static_cast<unsigned char>(rowText[static_cast<std::size_t>(e)]);
        const int at = segStart + e - attrFirst;
        if (useHighlighter && at >= 0 && at < static_cast<int>(attrs.size())) a = attrs[static_cast<std::size_t>(at)];
      } else {
        byte = (FShowSpecialChars && col == eolCol) ? kEolMark : ' ';
        a = trailingAttr;
      }
      TCellLook look{lineFg, lineBg, FFont->Style()};
      if (a && !special) {
        look.Style = a->Style();
        // A token background is dropped on the active line so the active-line colour shows
        // through.
        look.Bg = (a->Background() == clNone || activeLine) ? lineBg : a->Background();
        look.Fg = a->Foreground() == clNone ? FFont->Color() : a->Foreground();
      } else if (a && special && HasOption(eoSpecialLineDefaultFg)) {
        look.Style = a->Style();
        if (a->Foreground() != clNone) look.Fg = a->Foreground();
      } else if (a) {
        look.Style = a->Style();
      }
      if (col >= selA && col < selB) {
        look.Fg = selFg;
        look.Bg = selBg;
      }
      return look;
    };

    const int top = (row - FTopLine) * lh;
    int col = FirstCol;
    while (col <= LastCol) {
      unsigned char byte;
      const TCellLook look = lookOf(col, byte);
      int end = col + 1;
      std::string text(1, static_cast<char>(byte));
      while (end <= LastCol) {
        unsigned char b2;
        // Extends the run while each following cell looks the same, so a row is drawn in as few
        // calls as its looks allow.
        if (!(lookOf(end, b2) == look)) break;
        text += static_cast<char>(b2);
        ++end;
      }
      // Blanks and tabs as they are shown.
      std::vector<std::pair<int, unsigned char>> marks;
      for (std::size_t i = 0; i < text.size(); ++i) {
        const int c = col + static_cast<int>(i);
        const bool inLine = c - 1 < segLen;
        // The line-end mark and tab cells become blanks in the drawn text; their signs are drawn
        // separately after the run.
        if (!inLine && static_cast<unsigned char>(text[i]) == kEolMark) {
          text[i] = ' ';
          marks.emplace_back(c, kEolMark);
        } else if (inLine && text[i] == '\t') {
          text[i] = ' ';
          const int abs = segStart + c - 1;  // 0-based in the expanded line
          const int tabWidth = std::max(FTabWidth, 1);
          // A tab spans several '\t' cells of the expanded line. Only a cell at a tab stop starts
          // a sign. For example, with width 4 and tab cells at 4 to 7, spanEnd reaches 8 and the
          // sign goes at c + 1, mid-span.
          if (FShowSpecialChars && abs % tabWidth == 0) {
            int spanEnd = abs + 1;
            while (spanEnd < static_cast<int>(expanded.size()) && expanded[static_cast<std::size_t>(spanEnd)] == '\t' &&
                   spanEnd % tabWidth != 0)
              ++spanEnd;
            marks.emplace_back(c + (spanEnd - abs - 1) / 2, kTabMark);
          }
        } else if (inLine && FShowSpecialChars && text[i] == ' ') {
          marks.emplace_back(c, kBlankMark);
        }
      }
      // The run's own rectangle clips anything drawn outside it.
      const QRect r(FTextOffset + (col - 1) * cw, top, (end - col) * cw, lh);
      int x = r.left();
      // A double-byte character cut at the run's left edge is drawn whole, clipped.
      if (col > 1 && col - 1 <= segLen && TrailByteAt(rowText, col)) {
        text.insert(text.begin(), rowText[static_cast<std::size_t>(col - 2)]);
        x -= cw;
      }
      // When the cell after the run is a trail byte, the run's last cell holds its lead, so that
      // trail byte is appended to draw the character whole.
      if (end - 1 <= segLen && end - 1 >= 1 && end <= segLen && TrailByteAt(rowText, end))
        text += rowText[static_cast<std::size_t>(end - 1)];
      FTextDrawer->SetStyle(look.Style);
      FTextDrawer->SetForeColor(look.Fg);
      FTextDrawer->SetBackColor(look.Bg);
      FTextDrawer->ExtTextOut(x, top, ETO_OPAQUE | ETO_CLIPPED, &r, text, static_cast<int>(text.size()));
      for (auto [c, mark] : marks) drawMark(c, top, mark, look.Fg);
      col = end;
    }
    drawEdge(top, top + lh);
  }
  FTextDrawer->EndDrawing();

  // Below the last row.
  const int below = lh * (std::max(maxRow, FTopLine - 1) - FTopLine + 1);
  if (below <= Clip.bottom()) {
    Canvas.fillRect(QRect(Clip.left(), below, Clip.width(), Clip.bottom() + 1 - below), ToQColor(EditorBackground(0)));
    drawEdge(below, Clip.bottom());
  }
  Canvas.restore();
}
