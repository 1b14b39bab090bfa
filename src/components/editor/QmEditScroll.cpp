// The editor's visible window over the text: top row, left column, metrics, the caret's
// shape and place, and the two scroll bars with their hint.
#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <algorithm>
#include <cstdlib>

#include "components/editor/QmEdit.h"
#include "components/qtext.h"

namespace {

// Largest range handed to a scroll bar. A longer range is mapped onto 0..kMaxScrollPos in
// UpdateScrollBars, and thumb positions are mapped back in WMVScroll and WMHScroll.
constexpr int kMaxScrollPos = 32767;

}  // namespace

// ---- top row and left column -------------------------------------------------------------

void TCustomQmEdit::SetTopLine(int Value) {
  // The last allowed top row. Without eoScrollPastEof the window stays full: 100 rows with 20
  // lines in the window give 81, showing rows 81 to 100. With it, the last row itself may be at
  // the top.
  const int largest = HasOption(eoScrollPastEof) ? DisplayLineCount()
                                                 : DisplayLineCount() - FLinesInWindow + 1;
  // std::max comes last so that 1 wins when largest falls below it: 10 rows in a 20-line window
  // give largest -9, and the top row stays 1.
  Value = std::max(1, std::min(Value, largest));
  if (Value == FTopLine) return;
  // A positive delta means the view moved toward the start, so the pixels shift down: going from
  // top row 10 to 7 moves them 3 * FTextHeight pixels down.
  const int delta = FTopLine - Value;
  FTopLine = Value;
  // Under one window of movement the old pixels are reused and only the uncovered strip is
  // painted; a bigger jump leaves nothing to reuse.
  if (std::abs(delta) < FLinesInWindow)
    ScrollPixels(0, delta * FTextHeight, viewport()->rect());
  else
    viewport()->update();
  UpdateScrollBars();
  UpdateCaret();  // the caret and the composition window stay with the text
  StatusChanged(scTopLine);
}

void TCustomQmEdit::SetLeftChar(int Value) {
  int largest;
  if (HasOption(eoScrollPastEol)) {
    // With eoAutoSizeMaxScrollWidth the bound is all but open and the scroll width grows as the
    // view moves right (below). Otherwise the view may go until the range's last column is the
    // window's last.
    largest = HasOption(eoAutoSizeMaxScrollWidth) ? 0x7FFFFFFF - FCharsInWindow
                                                   : ScrollRangeH() - FCharsInWindow + 1;
  } else {
    const int longest = FLines->LongestLineLength();
    // The longest line's end may reach the right edge: a 120-column line in an 80-column window
    // gives 41, and a line that fits gives 1.
    largest = longest > FCharsInWindow ? longest - FCharsInWindow + 1 : 1;
  }
  Value = std::max(1, std::min(Value, largest));
  if (FWordWrap) Value = 1;
  if (Value == FLeftChar) return;
  const int delta = FLeftChar - Value;
  FLeftChar = Value;
  // The pixel x of column 1 is the gutter plus two pixels of margin, minus the columns scrolled
  // off. A gutter of 30, LeftChar 5 and 8-pixel characters give 32 - 32 = 0.
  FTextOffset = FGutterWidth + 2 - (FLeftChar - 1) * FCharWidth;
  // Only TextArea is moved, so the gutter stays put.
  if (std::abs(delta) < FCharsInWindow)
    ScrollPixels(delta * FCharWidth, 0, TextArea());
  else
    viewport()->update(TextArea());
  // The scroll width widens to the view's right edge. SetMaxScrollWidth updates the bars itself
  // here, since eoScrollPastEol is set.
  if (HasOption(eoAutoSizeMaxScrollWidth) && HasOption(eoScrollPastEol) &&
      FLeftChar + FCharsInWindow > FMaxScrollWidth)
    SetMaxScrollWidth(FLeftChar + FCharsInWindow);
  else
    UpdateScrollBars();
  UpdateCaret();
  StatusChanged(scLeftChar);
}

// Moves what is shown in Area by (DX, DY) pixels; only the uncovered strip is painted
// again. The caret drawn there moved with the pixels and is painted over where it landed.
void TCustomQmEdit::ScrollPixels(int DX, int DY, const QRect &Area) {
  viewport()->scroll(DX, DY, Area);
  if (FCaretVisible) viewport()->update(CaretRect().translated(DX, DY));
  // A composition string shown on the caret's row is painted again across the whole row where the
  // shift put it, one pixel beyond the row above and below.
  if (!FImePreedit.isEmpty()) viewport()->update(QRect(0, FCaretPos.y() + DY - 1, viewport()->width(), FTextHeight + 2));
}

QRect TCustomQmEdit::TextArea() const {
  const QRect r = viewport()->rect();
  return QRect(QPoint(FGutterWidth + 2, 0), r.bottomRight());
}

// Negative widths become 0. The text offset and the column count both depend on the gutter, so
// both are worked out again; with no character width yet, the column count is left as it is.
void TCustomQmEdit::SetGutterWidth(int Value) {
  Value = std::max(Value, 0);
  if (Value == FGutterWidth) return;
  FGutterWidth = Value;
  FTextOffset = FGutterWidth + 2 - (FLeftChar - 1) * FCharWidth;
  if (FCharWidth > 0)
    FCharsInWindow = std::max(viewport()->width() - FGutterWidth - 2, 0) / FCharWidth;
  if (FWordWrap) {
    FWordWrap->DisplayChanged();
  }
  UpdateScrollBars();
  viewport()->update();
}

void TCustomQmEdit::GutterChanged() {
  if (FGutter->ShowLineNumbers() && FGutter->AutoSize())
    FGutter->UpdateDigitCountForLines(FLines->Count());
  int width;
  // The gutter's font is lent to the text drawer only to measure its character width, then the
  // editor's font is put back, since text painting uses the drawer's base font.
  if (FGutter->UseFontStyle()) {
    FTextDrawer->SetBaseFont(&FGutter->Font());
    width = FGutter->PixelWidth(FTextDrawer->CharWidth());
    FTextDrawer->SetBaseFont(FFont.get());
  } else {
    width = FGutter->PixelWidth(FCharWidth);
  }
  // With the same width only the gutter needs painting; a new width goes through SetGutterWidth,
  // which also moves the text.
  if (width == FGutterWidth)
    InvalidateGutter();
  else
    SetGutterWidth(width);
}

void TCustomQmEdit::SizeOrFontChanged(bool FontChanged) {
  // No character width means the metrics are not known yet, and the divisions below would have
  // nothing to divide by.
  if (FCharWidth == 0) return;
  FCharsInWindow = std::max(viewport()->width() - FGutterWidth - 2, 0) / FCharWidth;
  // Whole lines only: a 410-pixel viewport with 20-pixel lines holds 20.
  FLinesInWindow = FTextHeight > 0 ? viewport()->height() / FTextHeight : 0;
  if (FWordWrap) {
    FWordWrap->DisplayChanged();
    viewport()->update();
  }
  if (FontChanged) {
    if (FGutter->ShowLineNumbers())
      GutterChanged();
    else
      UpdateScrollBars();
    InitializeCaret();
    FCaretPending = false;
    viewport()->update();
  } else {
    UpdateScrollBars();
  }
  FScrollBarsPending = false;
  // Setting the current value again makes the setters clamp it to the new window, for instance
  // when the window grew and the top row is now further down than allowed.
  if (!HasOption(eoScrollPastEol)) SetLeftChar(FLeftChar);
  if (!HasOption(eoScrollPastEof)) SetTopLine(FTopLine);
}

// The cell is the largest over every bold and italic combination in use, so a bold keyword never
// overflows a cell measured for plain text. Extra spacing is added once, after the maximum.
void TCustomQmEdit::RecalcCharExtent() {
  // The bold and italic combinations in use.
  bool used[4] = {false, false, false, false};
  bool any = false;
  if (FHighlighter) {
    for (int i = 0; i < FHighlighter->GetAttribCount(); ++i) {
      if (const TQmHighlighterAttributes *a = FHighlighter->GetAttribute(i)) {
        used[a->Style() & (fsBold | fsItalic)] = true;
        any = true;
      }
    }
  }
  if (!any) used[FFont->Style() & (fsBold | fsItalic)] = true;
  FTextDrawer->SetBaseFont(FFont.get());
  FTextHeight = 0;
  FCharWidth = 0;
  const TFontStyles keep = FTextDrawer->BaseStyle();
  for (int s = 0; s < 4; ++s) {
    if (!used[s]) continue;
    FTextDrawer->SetBaseStyle(static_cast<TFontStyles>(s));
    FTextHeight = std::max(FTextHeight, FTextDrawer->CharHeight());
    FCharWidth = std::max(FCharWidth, FTextDrawer->CharWidth());
  }
  FTextDrawer->SetBaseStyle(keep);
  FTextHeight += FExtraLineSpacing;
  FTextOffset = FGutterWidth + 2 - (FLeftChar - 1) * FCharWidth;
}

// A change sent by the highlighter itself can change how lines split into ranges, so those are
// scanned again; any other sender only needs a repaint. Both paths then redo the metrics as for a
// new font.
void TCustomQmEdit::HighlighterAttrChanged(TObject *Sender) {
  RecalcCharExtent();
  if (dynamic_cast<TQmCustomHighlighter *>(Sender)) {
    WithLinesUpdate([&] { ScanRanges(); });
  } else {
    viewport()->update();
  }
  SizeOrFontChanged(true);
}

void TCustomQmEdit::SetFont(const TFont &Value) {
  // A proportional face is asked for with a fixed pitch; the cell grid needs one width.
  const QFontMetrics fm(Value.ToQFont());
  // A face whose average and widest characters differ is taken as proportional; the flag makes
  // ControlFont ask for a fixed pitch.
  const bool proportional = fm.averageCharWidth() != fm.maxWidth();
  FFont->Assign(Value);
  FFontPitchFixed = proportional;
  FontChanged(FFont.get());
  if (FGutter->ShowLineNumbers()) GutterChanged();
}

QFont TCustomQmEdit::ControlFont() const {
  QFont f = FFont->ToQFont();
  if (FFontPitchFixed) {
    f.setFixedPitch(true);
    f.setStyleHint(QFont::Monospace);
  }
  return f;
}

// ---- keeping the caret in view -------------------------------------------------------------

void TCustomQmEdit::EnsureCursorPosVisibleEx(bool ForceToMiddle) {
  // Under the paint lock UpdateScrollBars and UpdateCaret only mark themselves pending, so the two
  // setters below cost one update, not two.
  WithPaintLock([&] {
    const TDisplayPos d = DisplayXY();
    // The caret's column is brought just inside the nearer edge: at column 100 in an 80-column
    // window starting at column 1, LeftChar becomes 21. Otherwise the same value is set again,
    // which only clamps.
    if (d.Column < FLeftChar)
      SetLeftChar(d.Column);
    else if (d.Column >= FLeftChar + FCharsInWindow && FCharsInWindow > 0)
      SetLeftChar(d.Column - FCharsInWindow + 1);
    else
      SetLeftChar(FLeftChar);
    const int y = d.Row;
    if (ForceToMiddle) {
      if (y < FTopLine - 1) {
        if (y - FLinesInWindow / 2 < 0)
          SetTopLine(1);
        else
          SetTopLine(y - FLinesInWindow / 2 + 1);
      } else if (y > FTopLine + FLinesInWindow - 2) {
        // With 20 lines, top row 50 and the caret at row 100, 10 + 100 - 19 gives top row 91, so
        // the caret shows on the tenth line.
        SetTopLine(FLinesInWindow / 2 + y - (FLinesInWindow - 1));
      } else {
        SetTopLine(FTopLine);
      }
    } else {
      // Otherwise the view moves the least, and the caret's row becomes the first or last one
      // shown. max(1, ...) keeps a zero-line window from putting the bottom edge above the top.
      if (y < FTopLine)
        SetTopLine(y);
      else if (y > FTopLine + std::max(1, FLinesInWindow) - 1)
        SetTopLine(y - FLinesInWindow + 1);
      else
        SetTopLine(FTopLine);
    }
  });
}

// Counts one column past the right edge and one row past the bottom as still inside.
bool TCustomQmEdit::CaretInView() const {
  const TDisplayPos d = DisplayXY();
  return d.Column >= FLeftChar && d.Column <= FLeftChar + FCharsInWindow && d.Row >= FTopLine &&
         d.Row <= FTopLine + FLinesInWindow;
}

// ---- properties ------------------------------------------------------------------------------

void TCustomQmEdit::SetScrollBars(TScrollStyle Value) {
  if (FScrollBars == Value) return;
  FScrollBars = Value;
  UpdateScrollBars();
  viewport()->update();
}

// The scroll width is read only with eoScrollPastEol (ScrollRangeH), so only then do the bars need
// updating.
void TCustomQmEdit::SetMaxScrollWidth(int Value) {
  Value = ClampToRange(Value, 1, 0x7FFFFFFE);
  if (FMaxScrollWidth == Value) return;
  FMaxScrollWidth = Value;
  if (HasOption(eoScrollPastEol)) UpdateScrollBars();
}

void TCustomQmEdit::SetTabWidth(int Value) {
  Value = ClampToRange(Value, 1, 256);
  if (Value == FTabWidth) return;
  FTabWidth = Value;
  FLines->SetTabWidth(Value);
  viewport()->update();
  if (FWordWrap) {
    FWordWrap->Reset();
    InvalidateGutter();
  }
}

void TCustomQmEdit::SetExtraLineSpacing(int Value) {
  FExtraLineSpacing = Value;
  RecalcCharExtent();
  SizeOrFontChanged(true);
}

void TCustomQmEdit::SetInsertCaret(TQmEditCaretType Value) {
  if (FInsertCaret == Value) return;
  FInsertCaret = Value;
  InitializeCaret();
}

void TCustomQmEdit::SetOverwriteCaret(TQmEditCaretType Value) {
  if (FOverwriteCaret == Value) return;
  FOverwriteCaret = Value;
  InitializeCaret();
}

void TCustomQmEdit::SetInsertMode(bool Value) {
  if (FInsertMode == Value) return;
  FInsertMode = Value;
  InitializeCaret();
  StatusChanged(scInsertMode);
}

// Switching changes how buffer lines map to display rows, so the buffer line at the top is taken
// first and turned back into a row afterwards. Only a caret that was in view is brought back into
// view.
void TCustomQmEdit::SetWordWrap(bool Value) {
  if (Value == WordWrap()) return;
  viewport()->update();
  const bool inView = CaretInView();
  const int shownLine = RowToLine(FTopLine);
  if (Value) {
    FWordWrap = std::make_unique<TQmWordWrapPlugin>(this);
    FLeftChar = 1;
    FTextOffset = FGutterWidth + 2;
  } else {
    FWordWrap.reset();
  }
  FTopLine = std::max(1, LineToRow(shownLine));
  UpdateScrollBars();
  // The caret and the selection ends are set again to their own buffer positions, so their display
  // positions follow the new rows. The selection mode is saved around the setters and put back.
  if (HasOption(eoScrollPastEol)) {
    InternalSetCaretXY(CaretXY());
    const TBufferPos b = FBlockBegin, e = FBlockEnd;
    const TQmSelectionMode mode = FActiveSelectionMode;
    SetBlockBegin(b);
    SetBlockEnd(e);
    FActiveSelectionMode = mode;
  }
  if (inView) EnsureCursorPosVisible();
}

// ---- scroll bars -----------------------------------------------------------------------------

// Past the ends of lines the view scrolls as far as the scroll width. A line longer than the
// width widens the range to its end and the caret after it, or that text could never be shown.
int TCustomQmEdit::ScrollRangeH() const {
  const int longest = FLines->LongestLineLength();
  if (!HasOption(eoScrollPastEol)) return std::max(longest, 1);
  // A line longer than the scroll width sets the range one past its end: width 200 and a
  // 250-column line give 251.
  return longest > FMaxScrollWidth ? longest + 1 : FMaxScrollWidth;
}

int TCustomQmEdit::ScrollRangeV() const {
  int n = DisplayLineCount();
  if (HasOption(eoScrollPastEof)) n += FLinesInWindow - 1;
  return n;
}

// Gives a scroll bar its range, page and position in the system's terms (the thumb covers
// Page of Min..Max) and shows, hides or greys it.
void TCustomQmEdit::ApplyScrollBar(TScrollBarKind Kind, const TQmScrollInfo &Info, bool Hide) {
  QScrollBar *bar = Kind == sbHorizontal ? horizontalScrollBar() : verticalScrollBar();
  // Blocking keeps setRange and setValue from sending slider signals back into the editor's scroll
  // handling.
  const QSignalBlocker block(bar);
  const int page = std::max(Info.Page, 1);
  // Qt's maximum is the last thumb start, not the last row: Min 1, Max 100 and a page of 20 give
  // 1..81, the same limit SetTopLine keeps.
  bar->setRange(Info.Min, std::max(Info.Min, Info.Max - page + 1));
  bar->setPageStep(page);
  bar->setSingleStep(1);
  // While the thumb is dragged its position belongs to the mouse; ScrollBarAction sets it from the
  // editor's position after each action.
  if (!FIsScrolling) bar->setValue(Info.Pos);
  bar->setEnabled(Info.Arrows != ESB_DISABLE_BOTH);
  const Qt::ScrollBarPolicy policy = Hide ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn;
  if (Kind == sbHorizontal) {
    if (horizontalScrollBarPolicy() != policy) setHorizontalScrollBarPolicy(policy);
  } else if (verticalScrollBarPolicy() != policy) {
    setVerticalScrollBarPolicy(policy);
  }
}

void TCustomQmEdit::UpdateScrollBars() {
  if (FPaintLock != 0) {
    FScrollBarsPending = true;
    return;
  }
  FScrollBarsPending = false;
  if (FScrollBars == ssNone) {
    FHScrollInfo.Shown = FVScrollInfo.Shown = false;
    ApplyScrollBar(sbHorizontal, FHScrollInfo, true);
    ApplyScrollBar(sbVertical, FVScrollInfo, true);
    return;
  }
  const bool hideShow = HasOption(eoHideShowScrollbars);
  const bool disableArrows = HasOption(eoDisableScrollArrows);

  // Horizontal.
  TQmScrollInfo h;
  if ((FScrollBars == ssHorizontal || FScrollBars == ssBoth) && !FWordWrap) {
    const int n = ScrollRangeH();
    // A scaled range maps, for example, 100000 columns onto 0..32767, so an 80-column page becomes
    // about 26 units and the position is scaled in the same ratio.
    const bool scaled = n > kMaxScrollPos;
    if (scaled) {
      h = {0, kMaxScrollPos, MulDiv(kMaxScrollPos, FCharsInWindow, n), MulDiv(kMaxScrollPos, FLeftChar, n)};
    } else {
      h = {1, n, FCharsInWindow, FLeftChar};
    }
    // A bar is hidden only under eoHideShowScrollbars, when its range is not scaled and the whole
    // range fits in the window.
    h.Shown = !(hideShow && !scaled && FCharsInWindow >= h.Max);
    if (disableArrows || FCharsInWindow >= n) {
      // With room to move, only the arrow toward the edge already reached is disabled. With no
      // room, both are, and ApplyScrollBar greys the bar.
      if (FLeftChar > 1 || FLeftChar + FCharsInWindow - 1 < n) {
        h.Arrows = ESB_ENABLE_BOTH;
        if (FLeftChar <= 1)
          h.Arrows = ESB_DISABLE_LEFT;
        else if (FLeftChar + FCharsInWindow - 1 >= n)
          h.Arrows = ESB_DISABLE_RIGHT;
      } else {
        h.Arrows = ESB_DISABLE_BOTH;
      }
    }
  } else {
    h.Shown = false;
  }
  FHScrollInfo = h;
  ApplyScrollBar(sbHorizontal, h, !h.Shown);

  // Vertical.
  TQmScrollInfo v;
  if (FScrollBars == ssVertical || FScrollBars == ssBoth) {
    const int n = ScrollRangeV();
    const bool scaled = n > kMaxScrollPos;
    if (scaled) {
      v = {0, kMaxScrollPos, MulDiv(kMaxScrollPos, FLinesInWindow, n), MulDiv(kMaxScrollPos, FTopLine, n)};
    } else {
      v = {1, std::max(1, n), FLinesInWindow, FTopLine};
    }
    v.Shown = !(hideShow && !scaled && FLinesInWindow >= v.Max);
    if (disableArrows || FLinesInWindow >= n) {
      if (FTopLine > 1 || FLinesInWindow < n) {
        v.Arrows = ESB_ENABLE_BOTH;
        // The bottom is reached when the last display row is the window's last: 100 rows, 20 lines
        // and top row 81 give 100 + 1 - 81 - 20 = 0.
        if (FTopLine <= 1)
          v.Arrows = ESB_DISABLE_LEFT;
        else if (DisplayLineCount() + 1 - FTopLine - FLinesInWindow == 0)
          v.Arrows = ESB_DISABLE_RIGHT;
      } else {
        v.Arrows = ESB_DISABLE_BOTH;
      }
    }
  } else {
    v.Shown = false;
  }
  FVScrollInfo = v;
  ApplyScrollBar(sbVertical, v, !v.Shown);
}

// ---- scroll requests --------------------------------------------------------------------------

void TCustomQmEdit::WMVScroll(TQmScrollRequest Request, int Pos) {
  // With eoScrollByOneLess a page keeps one line of the old view on screen.
  const int page = HasOption(eoScrollByOneLess) ? FLinesInWindow - 1 : FLinesInWindow;
  switch (Request) {
    case SB_LINEUP: SetTopLine(FTopLine - 1); break;
    case SB_LINEDOWN: SetTopLine(FTopLine + 1); break;
    case SB_PAGEUP: SetTopLine(FTopLine - page); break;
    case SB_PAGEDOWN: SetTopLine(FTopLine + page); break;
    case SB_TOP: SetTopLine(1); break;
    case SB_BOTTOM: SetTopLine(DisplayLineCount()); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      FIsScrolling = true;
      // Scaled thumb positions map back onto rows: with 100000 rows and 40 lines, position 16384
      // gives about row 50021.
      if (DisplayLineCount() > kMaxScrollPos)
        SetTopLine(MulDiv(DisplayLineCount() + FLinesInWindow - 1, Pos, kMaxScrollPos));
      else
        SetTopLine(Pos);
      if (HasOption(eoShowScrollHint)) ShowScrollHint();
      break;
    case SB_ENDSCROLL:
      FIsScrolling = false;
      if (HasOption(eoShowScrollHint)) ScrollHintWindow()->hide();
      break;
  }
  viewport()->update();
  OnScroll(this, sbVertical);
}

void TCustomQmEdit::WMHScroll(TQmScrollRequest Request, int Pos) {
  const int page = HasOption(eoScrollByOneLess) ? FCharsInWindow - 1 : FCharsInWindow;
  switch (Request) {
    case SB_LINEUP: SetLeftChar(FLeftChar - 1); break;
    case SB_LINEDOWN: SetLeftChar(FLeftChar + 1); break;
    case SB_PAGEUP: SetLeftChar(FLeftChar - page); break;
    case SB_PAGEDOWN: SetLeftChar(FLeftChar + page); break;
    case SB_TOP: SetLeftChar(1); break;
    case SB_BOTTOM:
      // With eoScrollPastEol this is the last start column of the range; otherwise it is the
      // longest line's length, which SetLeftChar clamps.
      SetLeftChar(HasOption(eoScrollPastEol) ? ScrollRangeH() - FCharsInWindow + 1
                                             : FLines->LongestLineLength());
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      FIsScrolling = true;
      if (ScrollRangeH() > kMaxScrollPos)
        SetLeftChar(MulDiv(ScrollRangeH(), Pos, kMaxScrollPos));
      else
        SetLeftChar(Pos);
      break;
    case SB_ENDSCROLL:
      FIsScrolling = false;
      break;
  }
  OnScroll(this, sbHorizontal);
}

// A scroll bar's action becomes the scroll request it stands for; the bar is then given
// the position the editor settled on.
void TCustomQmEdit::ScrollBarAction(TScrollBarKind Kind, int Action) {
  QScrollBar *bar = Kind == sbHorizontal ? horizontalScrollBar() : verticalScrollBar();
  TQmScrollRequest r;
  switch (Action) {
    case QAbstractSlider::SliderSingleStepAdd: r = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: r = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: r = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: r = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: r = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: r = SB_BOTTOM; break;
    // A move with the slider held down is tracking; a move without it is a final position.
    case QAbstractSlider::SliderMove: r = bar->isSliderDown() ? SB_THUMBTRACK : SB_THUMBPOSITION; break;
    default: return;
  }
  if (Kind == sbHorizontal)
    WMHScroll(r, bar->sliderPosition());
  else
    WMVScroll(r, bar->sliderPosition());
  // The setters may have clamped the request, and during a drag ApplyScrollBar left the thumb
  // alone, so the thumb is put where the editor settled.
  const TQmScrollInfo &info = ScrollInfo(Kind);
  bar->setSliderPosition(info.Pos);
}

void TCustomQmEdit::WMMouseWheel(int Delta, TShiftState Shift) {
  int lines;
  if (Shift & ssCtrl) {
    lines = HasOption(eoHalfPageScroll) ? FLinesInWindow / 2 : FLinesInWindow;
  } else {
    lines = QGuiApplication::styleHints()->wheelScrollLines();
  }
  // A count of -1, or one larger than the window, becomes one window.
  if (lines == -1 || lines > FLinesInWindow) lines = FLinesInWindow;
  // Deltas are summed and spent in notches of 120, and the rest is kept: two deltas of 60 make one
  // notch. Division rounds toward zero, so -150 gives one notch the other way with -30 left over.
  FMouseWheelAccumulator += Delta;
  const int notches = FMouseWheelAccumulator / 120;
  FMouseWheelAccumulator %= 120;
  if (notches != 0) SetTopLine(FTopLine - notches * lines);
  viewport()->update();
  OnScroll(this, sbVertical);
}

QLabel *TCustomQmEdit::ScrollHintWindow() {
  // One hint label is shared by every editor. The QPointer turns null if the label is deleted, and
  // a new label is made on the next call.
  static QPointer<QLabel> hint;
  if (!hint) {
    hint = new QLabel(nullptr, Qt::ToolTip);
    hint->setAttribute(Qt::WA_DeleteOnClose, false);
    hint->setMargin(2);
  }
  return hint;
}

void TCustomQmEdit::ShowScrollHint() {
  QLabel *hint = ScrollHintWindow();
  QPalette pal = hint->palette();
  pal.setColor(QPalette::Window, ToQColor(FScrollHintColor));
  hint->setPalette(pal);
  hint->setAutoFillBackground(true);
  const int line = RowToLine(FTopLine);
  QString text;
  if (FScrollHintFormat == shfTopLineOnly)
    text = QStringLiteral("Top Line: %1").arg(line);
  else
    text = QStringLiteral("%1 - %2").arg(line).arg(
        RowToLine(FTopLine + std::min(FLinesInWindow, DisplayLineCount() - FTopLine)));
  hint->setText(text);
  hint->setMaximumWidth(200);
  hint->adjustSize();
  int y = 10;
  if (HasOption(eoScrollHintFollows)) {
    const int arrow = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int maxv = std::max(1, FVScrollInfo.Max);
    // With eoScrollHintFollows the hint sits level with the thumb between the arrows: a 400-pixel
    // viewport, 16-pixel arrows and the slider at 50 of Max 100 give 16 + 184, plus half the
    // hint's height.
    y = arrow + qRound(double(viewport()->height() - 2 * arrow) * verticalScrollBar()->sliderPosition() / maxv) +
        hint->height() / 2;
  }
  const QPoint p(viewport()->width() - hint->width() - 4, y);
  hint->move(viewport()->mapToGlobal(p));
  hint->show();
  hint->repaint();
}

// ---- caret display ------------------------------------------------------------------------------

void TCustomQmEdit::InitializeCaret() {
  const TQmEditCaretType type = FInsertMode ? FInsertCaret : FOverwriteCaret;
  int w, h;
  switch (type) {
    case ctHorizontalLine:
      w = FCharWidth; h = 2; FCaretOffset = {0, FTextHeight - 2};
      break;
    case ctHalfBlock:
      w = FCharWidth; h = (FTextHeight - 2) / 2; FCaretOffset = {0, (FTextHeight - 2) / 2};
      break;
    case ctBlock:
      w = FCharWidth; h = FTextHeight - 2; FCaretOffset = {0, 0};
      break;
    default:
      w = 2; h = FTextHeight - 2; FCaretOffset = {-1, 0};
      break;
  }
  // The old caret is hidden while FCaretSize still has its old value, so the repainted area is the
  // one the caret covered.
  HideCaret();
  FCaretSize = QSize(w, h);
  FCaretCreated = false;
  // A caret exists only with focus or with FAlwaysShowCaret; otherwise it waits for the next
  // InitializeCaret.
  if (hasFocus() || FAlwaysShowCaret) {
    FCaretCreated = true;
    UpdateCaret();
  }
}

void TCustomQmEdit::SetAlwaysShowCaret(bool Value) {
  if (FAlwaysShowCaret == Value) return;
  FAlwaysShowCaret = Value;
  if (Value) {
    InitializeCaret();
  } else if (!hasFocus()) {
    HideCaret();
    FCaretCreated = false;
  }
}

void TCustomQmEdit::UpdateCaret() {
  // Placing the caret needs no paint lock and a reason to show it; otherwise the move waits in
  // FCaretPending.
  if (FPaintLock != 0 || !(hasFocus() || FAlwaysShowCaret)) {
    FCaretPending = true;
    return;
  }
  FCaretPending = false;
  TDisplayPos d = DisplayXY();
  if (FWordWrap && d.Column > FCharsInWindow + 1) d.Column = FCharsInWindow + 1;
  // The cell's pixel position runs from FTextOffset by columns and from the top row by lines, then
  // takes the shape's own offset and one pixel down.
  QPoint p(FTextOffset + (d.Column - 1) * FCharWidth, (d.Row - FTopLine) * FTextHeight);
  p += FCaretOffset;
  p.ry() += 1;
  PlaceCaret(p);
  // A caret that falls under the gutter or outside the viewport is hidden, not drawn.
  if (p.x() < FGutterWidth || !viewport()->rect().contains(p))
    HideCaret();
  else
    ShowCaret();
  // The input method's composition window follows the caret.
  if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

void TCustomQmEdit::PlaceCaret(const QPoint &P) {
  if (P == FCaretPos) return;
  if (FCaretVisible) viewport()->update(CaretRect());
  FCaretPos = P;
  if (FCaretVisible) {
    // Both the old and the new cells are repainted, and the blink restarts so that a moved caret
    // shows at once.
    RestartCaretBlink();
    viewport()->update(CaretRect());
  }
}

// The caret blinks at the desktop's rate and shows at once after every move.
void TCustomQmEdit::RestartCaretBlink() {
  FCaretBlinkOn = true;
  const int period = QGuiApplication::styleHints()->cursorFlashTime();
  // The timer toggles the caret twice per flash period. A period of zero or less, or a hidden
  // caret, stops the timer and leaves the blink phase on.
  if (period > 0 && FCaretVisible)
    FCaretBlinkTimer->start(period / 2);
  else
    FCaretBlinkTimer->stop();
}

void TCustomQmEdit::CaretBlink() {
  if (!FCaretVisible) {
    FCaretBlinkTimer->stop();
    return;
  }
  FCaretBlinkOn = !FCaretBlinkOn;
  viewport()->update(CaretRect());
}

void TCustomQmEdit::ShowCaret() {
  // Nothing is shown under eoNoCaret or before InitializeCaret has created the caret.
  if (HasOption(eoNoCaret) || FCaretVisible || !FCaretCreated) return;
  FCaretVisible = true;
  RestartCaretBlink();
  viewport()->update(CaretRect());
}

void TCustomQmEdit::HideCaret() {
  if (!FCaretVisible) return;
  FCaretVisible = false;
  viewport()->update(CaretRect());
}
