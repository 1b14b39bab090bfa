// The editor control: construction, paint lock, geometry, clipboard copy, keyboard and
// input-method entry, the mouse, and the line store's notifications.
#include "components/editor/QmEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <climits>
#include <cmath>

#include "components/QtServices.h"
#include "components/qtext.h"

// The name carried inside the MIME type that QmEditClipboardFormat builds; the block written under
// that type is laid out by QmEditClipboardBlock.
const char *const QmEditClipboardFormatName = "QmEdit Control Block Type";

// On Windows Qt maps this identifier to the registered clipboard format of that name, so
// editors of other builds exchange blocks with us; elsewhere it is a private MIME type.
QString QmEditClipboardFormat() {
  // Built once, on the first call; each later call returns a copy of the same string.
  static const QString format =
      QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1String(QmEditClipboardFormatName));
  return format;
}

namespace {
// Width of the length field at the end of a clipboard block, stored low byte first.
constexpr qsizetype kBlockLengthBytes = 4;
}

// The block is one mode byte, the text's bytes, a NUL, then the text length in four bytes, low
// byte first. For example, "ab" gives 1 + 2 + 1 + 4 = 8 bytes, ending in 02 00 00 00. The reserve
// makes room for exactly that.
QByteArray QmEditClipboardBlock(TQmSelectionMode Mode, const std::string &Text) {
  QByteArray block;
  block.reserve(static_cast<qsizetype>(Text.size()) + 2 + kBlockLengthBytes);
  block.append(static_cast<char>(Mode));
  block.append(Text.data(), static_cast<qsizetype>(Text.size()));
  block.append('\0');
  // Only the low 32 bits of the size are written.
  const auto length = static_cast<std::uint32_t>(Text.size());
  for (int i = 0; i < kBlockLengthBytes; ++i) block.append(static_cast<char>((length >> (8 * i)) & 0xFF));
  return block;
}

// Fails only on an empty block or a mode byte above smColumn. Otherwise it sets Mode and returns
// true. When the length field agrees with the block's size, the text is taken whole, NULs inside
// it included. Any other block gives the bytes after the mode byte up to the first NUL.
bool ReadQmEditClipboardBlock(const QByteArray &Block, TQmSelectionMode &Mode, std::string &Text) {
  // The byte is read unsigned, so values of 128 and more are compared as large numbers, not
  // negative ones.
  if (Block.isEmpty() || static_cast<unsigned char>(Block[0]) > smColumn) return false;
  Mode = static_cast<TQmSelectionMode>(static_cast<unsigned char>(Block[0]));
  const qsizetype size = Block.size();
  if (size >= 2 + kBlockLengthBytes) {
    std::uint32_t length = 0;
    for (int i = 0; i < kBlockLengthBytes; ++i)
      length |= static_cast<std::uint32_t>(static_cast<unsigned char>(Block[size - kBlockLengthBytes + i])) << (8 * i);
    // Worked through with the 8-byte block for "ab": the length is 2, 8 − 2 − 4 = 2, and Block[3]
    // is the NUL, so Text becomes exactly "ab". A block lacking the trailer or the NUL falls to
    // the path below.
    if (static_cast<qsizetype>(length) == size - 2 - kBlockLengthBytes && Block[1 + static_cast<qsizetype>(length)] == '\0') {
      Text.assign(Block.constData() + 1, length);
      return true;
    }
  }
  // A block too short for a trailer, or with one that does not match, is read as NUL-terminated
  // text. For example, "\x01abc" gives "abc".
  Text.assign(Block.constData() + 1, static_cast<std::size_t>(size - 1));
  if (const auto nul = Text.find('\0'); nul != std::string::npos) Text.resize(nul);
  return true;
}

// ---- marks -----------------------------------------------------------------------------

void TQmEditMarkList::Add(std::unique_ptr<TQmEditMark> Mark) {
  // The list owns each mark it is given. OnChange fires after every add.
  FItems.push_back(std::move(Mark));
  OnChange(this);
}

void TQmEditMarkList::Clear() {
  // Destroys all owned marks and notifies, even when the list was already empty.
  FItems.clear();
  OnChange(this);
}

void TQmEditMarkList::GetMarksForLine(int Line, TMarks &Marks) const {
  // The slots are cleared first, so the caller sees the found marks packed at the front with nulls
  // after them. At most MaxMarksPerLine marks are returned, in list order; further marks on the
  // same line are left out.
  Marks.fill(nullptr);
  int n = 0;
  for (const auto &m : FItems) {
    if (m->Line != Line) continue;
    Marks[static_cast<std::size_t>(n++)] = m.get();
    if (n == MaxMarksPerLine) break;
  }
}

// ---- construction ----------------------------------------------------------------------

TCustomQmEdit::TCustomQmEdit(QWidget *Parent) : QAbstractScrollArea(Parent) {
  // The editor owns this store. FLines is the store in use, and ListPutted compares it with
  // FOrgLines to tell whether the lines come from elsewhere.
  FOrgLines = std::make_unique<TQmEditStringList>();
  FLines = FOrgLines.get();
  // Hooks every store notification to this editor and makes the editor the store's edit log.
  WireLines(FLines, true);

  FUndoList = std::make_unique<TQmEditUndoList>();
  FRedoList = std::make_unique<TQmEditUndoList>();
  // Each list keeps at most 1024 items.
  FUndoList->SetMaxItems(1024);
  FRedoList->SetMaxItems(1024);
  SetListsGroupUndo();
  // Both lists report to the same handler, which tells them apart by Sender.
  FUndoList->OnItemAdded = TNotifyEvent::Of<&TCustomQmEdit::UndoRedoAdded>(this);
  FRedoList->OnItemAdded = TNotifyEvent::Of<&TCustomQmEdit::UndoRedoAdded>(this);

  FSelectedColor = std::make_unique<TQmSelectedColor>();
  FSelectedColor->OnChange = TNotifyEvent::Of<&TCustomQmEdit::SelectedColorChanged>(this);
  FBookMarkOpt = std::make_unique<TQmBookMarkOpt>(this);
  FBookMarkOpt->OnChange = TNotifyEvent::Of<&TCustomQmEdit::BookMarkOptionsChanged>(this);
  FGutter = std::make_unique<TQmGutter>();
  FGutter->OnChange = TNotifyEvent::Of<&TCustomQmEdit::GutterSettingsChanged>(this);
  FWordWrapGlyph = std::make_unique<TQmGlyph>("QmEditWrapped", 0x00FF00);
  FWordWrapGlyph->OnChange = TNotifyEvent::Of<&TCustomQmEdit::WordWrapGlyphChanged>(this);

  // The default font is built on a separate object and copied into FFont before FFont's OnChange
  // is hooked, so the copy reaches no handler. The constructor calls FontChanged itself at its
  // end.
  FFontDummy = std::make_unique<TFont>();
  FFontDummy->SetName("Courier New");
  FFontDummy->SetSize(10);
  FFontDummy->SetCharset(DEFAULT_CHARSET);
  FFont = std::make_unique<TFont>();
  FFont->Assign(*FFontDummy);
  FFont->OnChange = TNotifyEvent::Of<&TCustomQmEdit::FontChanged>(this);
  FTextDrawer = std::make_unique<TheTextDrawer>(fsBold, FFont.get());

  FKbdHandler = std::make_unique<TQmEditKbdHandler>();
  FKeyStrokes = std::make_unique<TQmEditKeyStrokes>();
  // TranslateKeyCode looks keys up in these bindings.
  FKeyStrokes->LoadDefaultBindings();
  FMarks = std::make_unique<TQmEditMarkList>();

  // The timers and the scroll bars call in from outside the editor's events: they are
  // entry points of their own.
  FScrollTimer = new QTimer(this);
  // Started by ComputeScroll while a drag holds the mouse past an edge of the text area. Each tick
  // steps the view once.
  FScrollTimer->setInterval(100);
  // Each tick runs through RunCommandGuarded, so a throw is taken back and shown rather than
  // leaving the timer's slot.
  connect(FScrollTimer, &QTimer::timeout, this, [this] { RunCommandGuarded([this] { ScrollTimerHandler(); }); });
  FCaretBlinkTimer = new QTimer(this);
  connect(FCaretBlinkTimer, &QTimer::timeout, this, [this] { RunCommandGuarded([this] { CaretBlink(); }); });

  setFocusPolicy(Qt::StrongFocus);
  // Without this attribute Qt sends neither inputMethodEvent nor inputMethodQuery to the editor.
  setAttribute(Qt::WA_InputMethodEnabled);
  setAcceptDrops(true);
  // With these attributes Qt does not clear the viewport before a paint, which leaves every pixel
  // of the painted rectangle to PaintTo.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_NoSystemBackground);
  viewport()->setCursor(Qt::IBeamCursor);
  // Tracking means mouseMoveEvent also arrives with no button held, so UpdateMouseCursor runs on
  // every move.
  viewport()->setMouseTracking(true);  // the cursor follows what lies under the mouse
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // User actions on either bar are handed to ScrollBarAction through the guard. Setting a bar's
  // value from code triggers no action, so it does not come back here.
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int a) { RunCommandGuarded([this, a] { ScrollBarAction(sbVertical, a); }); });
  connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int a) { RunCommandGuarded([this, a] { ScrollBarAction(sbHorizontal, a); }); });
  // Releasing a slider sends the end-of-scroll code to the scroll handlers, once per drag.
  connect(verticalScrollBar(), &QAbstractSlider::sliderReleased, this,
          [this] { RunCommandGuarded([this] { WMVScroll(SB_ENDSCROLL, 0); }); });
  connect(horizontalScrollBar(), &QAbstractSlider::sliderReleased, this,
          [this] { RunCommandGuarded([this] { WMHScroll(SB_ENDSCROLL, 0); }); });

  // The text starts 2 pixels right of the gutter. The same 2 appears in PixelsToRowColumn,
  // PixelsToNearestRowColumn, MouseDown and ComputeScroll.
  FGutterWidth = FGutter->Width();
  FTextOffset = FGutterWidth + 2;
  resize(200, 150);
  // Measures the initial font and lays the view out for it, since the Assign above reached no
  // handler.
  FontChanged(FFont.get());
}

TCustomQmEdit::~TCustomQmEdit() {
  // The timer is stopped first, so no tick reaches a half-destroyed editor.
  FScrollTimer->stop();
  if (FHighlighter) {
    // The highlighter and the search engine can outlive the editor. Both the change handler and
    // the free notification are removed so that neither calls back into it.
    FHighlighter->RemoveChangeHandler(TNotifyEvent::Of<&TCustomQmEdit::HighlighterAttrChanged>(this));
    FHighlighter->RemoveFreeNotification(this);
  }
  FHighlighter = nullptr;
  SetSearchEngine(nullptr);
  // Clears the store's callbacks and its edit log, so that a store which is destroyed later
  // reports to nothing.
  WireLines(FLines, false);
  FWordWrap.reset();
}

// Attach and detach cover the same six callbacks and the edit log. Detaching clears the edit log
// first, the reverse of attaching.
void TCustomQmEdit::WireLines(TQmEditStringList *Store, bool Attach) {
  if (Attach) {
    Store->OnChange = TNotifyEvent::Of<&TCustomQmEdit::LinesChanged>(this);
    Store->OnChanging = TNotifyEvent::Of<&TCustomQmEdit::LinesChanging>(this);
    Store->OnLinesCleared = TNotifyEvent::Of<&TCustomQmEdit::ListCleared>(this);
    Store->OnLinesDeleted = TQmLinesEvent::Of<&TCustomQmEdit::ListDeleted>(this);
    Store->OnLinesInserted = TQmLinesEvent::Of<&TCustomQmEdit::ListInserted>(this);
    Store->OnLinesChanged = TQmLinesEvent::Of<&TCustomQmEdit::ListPutted>(this);
    Store->SetEditLog(this);
  } else {
    Store->SetEditLog(nullptr);
    Store->OnChange = nullptr;
    Store->OnChanging = nullptr;
    Store->OnLinesCleared = nullptr;
    Store->OnLinesDeleted = nullptr;
    Store->OnLinesInserted = nullptr;
    Store->OnLinesChanged = nullptr;
  }
}

void TCustomQmEdit::Loaded() {
  GutterChanged();
  UpdateScrollBars();
}

void TCustomQmEdit::FontChanged(TObject *) {
  // The character extent must be measured before SizeOrFontChanged lays out rows and columns from
  // it.
  RecalcCharExtent();
  SizeOrFontChanged(true);
}

void TCustomQmEdit::GutterSettingsChanged(TObject *) { GutterChanged(); }
void TCustomQmEdit::BookMarkOptionsChanged(TObject *) { InvalidateGutter(); }
void TCustomQmEdit::SelectedColorChanged(TObject *) { InvalidateSelection(); }
void TCustomQmEdit::WordWrapGlyphChanged(TObject *) { InvalidateGutter(); }

void TCustomQmEdit::UndoRedoAdded(TObject *Sender) {
  UpdateModifiedStatus();
  // A fresh edit, one that is not a redo and not a group break, makes the redo list stale, so the
  // list is emptied.
  if (Sender == FUndoList.get() && !FUndoList->Redoing() && FUndoList->LastReason() != urGroupBreak)
    FRedoList->Clear();
  // Sender is always one of the two lists wired in the constructor. OnChange fires only outside a
  // replay and only when no undo block is open on that list.
  if (!FReplaying && static_cast<TQmEditUndoList *>(Sender)->BlockCount() == 0) OnChange(this);
}

// ---- paint lock and status -------------------------------------------------------------

void TCustomQmEdit::IncPaintLock() { ++FPaintLock; }

void TCustomQmEdit::DecPaintLock() {
  // Each DecPaintLock must match an IncPaintLock; an unbalanced call throws.
  if (FPaintLock <= 0) throw EAssertionFailed("DecPaintLock: the paint lock is not held");
  // Only the outermost release does the pending work: scroll bars, then the word-wrap caret check,
  // then the caret, then the status report.
  if (--FPaintLock != 0) return;
  if (FScrollBarsPending) UpdateScrollBars();
  // With word wrap, a caret past the right edge of its row is pulled back. For example, with 80
  // columns in the window, a move down that lands on display column 90 takes the buffer position
  // of column 81 on that row. A caret marked as standing at the end of a row is left where it is,
  // and the mark is cleared.
  if (FWordWrap && (FStatusChanges & (scCaretX | scCaretY)) && FCharsInWindow > 0) {
    const TDisplayPos d = DisplayXY();
    if (d.Column > FCharsInWindow + 1) {
      if (FCaretAtEndOfRow) {
        FCaretAtEndOfRow = false;
      } else if (FStatusChanges & scCaretY) {
        const TBufferPos b = DisplayToBufferPos({FCharsInWindow + 1, d.Row});
        FCaretX = b.Char;
        FStatusChanges |= scCaretX;
        UpdateLastCaretX();
      }
      FCaretPending = true;
    }
  }
  if (FCaretPending) UpdateCaret();
  // Reports the changes gathered while the lock was held.
  if (FStatusChanges != 0) StatusChanged(0);
}

void TCustomQmEdit::StatusChanged(TQmStatusChanges Changes) {
  // Changes gather while the paint lock is held or while no handler is set, and they are cleared
  // only once a handler has been told of them.
  FStatusChanges |= Changes;
  if (FPaintLock == 0 && FStatusChanges != 0 && OnStatusChange) {
    OnStatusChange(this, FStatusChanges);
    FStatusChanges = 0;
  }
}

// ---- geometry --------------------------------------------------------------------------

TDisplayPos TCustomQmEdit::PixelsToRowColumn(int X, int Y) const {
  // Widths are held at 1 at the least, so a font not yet measured cannot divide by zero. For
  // example, with a 30-pixel gutter, 8-pixel characters and LeftChar 1, X = 50 gives (50 − 32) / 8
  // + 1 = 3. X = 10 gives −2 + 1, which is held at 1.
  const int cw = std::max(FCharWidth, 1), lh = std::max(FTextHeight, 1);
  return {std::max(1, (X - FGutterWidth - 2) / cw + FLeftChar), std::max(1, Y / lh + FTopLine)};
}

TDisplayPos TCustomQmEdit::PixelsToNearestRowColumn(int X, int Y) const {
  const int cw = std::max(FCharWidth, 1), lh = std::max(FTextHeight, 1);
  // Y is kept to the visible rows, so a point above or below the window maps to the first or last
  // visible row.
  Y = std::clamp(Y, 0, std::max(0, FLinesInWindow * lh - 1));
  // Halves round to the even neighbour (the default rounding mode).
  const int column = static_cast<int>(std::nearbyint(double(X - FGutterWidth - 2) / cw)) + FLeftChar;
  return {std::max(1, column), std::max(1, Y / lh + FTopLine)};
}

QPoint TCustomQmEdit::RowColumnToPixels(const TDisplayPos &P) const {
  // The inverse of PixelsToRowColumn. A row above TopLine gives a negative Y.
  return {(P.Column - 1) * FCharWidth + FTextOffset, (P.Row - FTopLine) * FTextHeight};
}

void TCustomQmEdit::ComputeCaret(int X, int Y) {
  TDisplayPos d = PixelsToNearestRowColumn(X, Y);
  // A click below the last row puts the caret on the last display row.
  d.Row = ClampToRange(d.Row, 1, DisplayLineCount());
  SetInternalDisplayXY(d);
}

// ---- invalidation ----------------------------------------------------------------------

void TCustomQmEdit::InvalidateRect(const QRect &Rect) {
  // Rectangles reported during a line update gather in FInvalidateRect, and LinesChanged flushes
  // them in one update.
  if (!isVisible() || Rect.isEmpty()) return;
  if (FLinesChangingFlag)
    FInvalidateRect = FInvalidateRect.united(Rect);
  else
    viewport()->update(Rect);
}

void TCustomQmEdit::InvalidateGutter() {
  InvalidateRect(QRect(0, 0, FGutterWidth, viewport()->height()));
}

// The rows of the lines First..Last (a last line past the line count: to the bottom),
// clipped to the visible rows; X from Left to Right.
static QRect LinesRect(const TCustomQmEdit &E, int First, int Last, int Left, int Right, int Height) {
  if (First > Last) std::swap(First, Last);
  int firstRow = E.LineToRow(std::max(First, 1));
  int lastRow;
  // Stands for "to the bottom"; the clip below cuts it to the last visible row.
  if (Last > E.Lines().Count()) {
    lastRow = INT_MAX / 2;
  } else {
    lastRow = E.LineToRow(Last);
    // A wrapped line covers several rows, and its last row is the one before the next line's first
    // row.
    if (E.WordWrap() && E.WordWrapPlugin()) lastRow = E.LineToRow(Last + 1) - 1;
    if (lastRow < firstRow) lastRow = firstRow;
  }
  const int lh = std::max(E.LineHeight(), 1);
  firstRow = std::max(firstRow, E.TopLine());
  // Keeps the half-visible row under the last full one.
  lastRow = std::min(lastRow, E.TopLine() + E.LinesInWindow());
  if (lastRow < firstRow) return {};
  const int top = (firstRow - E.TopLine()) * lh;
  // A rectangle given by two points includes both corners, hence the − 1. For example, with
  // TopLine 10, 16-pixel rows and rows 12 and 13, the rectangle covers Y 32 to 63.
  const int bottom = std::min(Height, (lastRow - E.TopLine() + 1) * lh);
  return QRect(QPoint(Left, top), QPoint(Right, bottom - 1));
}

void TCustomQmEdit::InvalidateGutterLines(int FirstLine, int LastLine) {
  if (!isVisible()) return;
  // The gutter covers X 0 to FGutterWidth − 1; InvalidateLines takes the rest of the width.
  InvalidateRect(LinesRect(*this, FirstLine, LastLine, 0, FGutterWidth - 1, viewport()->height()));
}

void TCustomQmEdit::InvalidateLines(int FirstLine, int LastLine) {
  if (!isVisible()) return;
  InvalidateRect(LinesRect(*this, FirstLine, LastLine, FGutterWidth, viewport()->width() - 1,
                           viewport()->height()));
}

// LinesRect orders the two lines itself, so a block selected backwards works as well.
void TCustomQmEdit::InvalidateSelection() { InvalidateLines(BlockStart().Line, BlockFinish().Line); }

// ---- text queries ------------------------------------------------------------------------

std::string TCustomQmEdit::WordAtCaret() {
  // Both ends are 1-based, and a caret past the line's end counts as len + 1. For example, on "foo
  // bar" with the caret at 6, start goes back to 5 and end stops at 8, one past the word "bar".
  const std::string line = LineText();
  if (line.empty()) return {};
  const TQmCharSet word = WordChars();
  auto isWord = [&](int i) {  // 1-based
    const unsigned char c = static_cast<unsigned char>(line[static_cast<std::size_t>(i - 1)]);
    // The lead and trail bytes of a double-byte character count as word bytes, so such a character
    // is never split.
    return word[c] || cp932::IsLeadByte(c) || IsTrailByteAt(line, i);
  };
  const int len = static_cast<int>(line.size());
  int x = std::min(FCaretX, len + 1);
  int start = x, end = x;
  while (start > 1 && isWord(start - 1)) --start;
  while (end <= len && isWord(end)) ++end;
  // The block is set to the word while it is read, then put back.
  const TBufferPos bb = FBlockBegin, be = FBlockEnd;
  const TQmSelectionMode mode = FActiveSelectionMode;
  FBlockBegin = {start, FCaretY};
  FBlockEnd = {end, FCaretY};
  // Normal mode makes GetSelText read a plain stretch of one line, whatever mode the block is in.
  FActiveSelectionMode = smNormal;
  std::string text = GetSelText();
  FBlockBegin = bb;
  FBlockEnd = be;
  FActiveSelectionMode = mode;
  return text;
}

TQmCharSet TCustomQmEdit::WordChars() const {
  // With a highlighter, its word characters less its break characters. Without one: digits, ASCII
  // letters, the underscore, and bytes 192 to 255 except two.
  if (FHighlighter) return FHighlighter->WordChars() & ~FHighlighter->WordBreakChars();
  TQmCharSet s = MakeCharRange('0', '9') | MakeCharRange('A', 'Z') | MakeCharRange('a', 'z') |
                 MakeCharSet("_") | MakeCharRange(192, 255);
  s.reset(215);
  s.reset(247);
  return s;
}

// ---- clipboard ---------------------------------------------------------------------------

void TCustomQmEdit::PutClipboardText(const std::string &Text) {
  // Nothing is put on the clipboard for empty text, and the clipboard's content is kept. A missing
  // clipboard throws, and RunCommandGuarded reports the failure.
  if (Text.empty()) return;
  QClipboard *cb = QGuiApplication::clipboard();
  if (!cb) throw EQmEditError("Clipboard copy operation failed");
  auto *data = new QMimeData;
  data->setText(ToQ(Text));
  // Other QmEdit controls read the block back with ReadQmEditClipboardBlock and paste in the same
  // selection mode. Other programs take the plain text.
  data->setData(QmEditClipboardFormat(), QmEditClipboardBlock(FActiveSelectionMode, Text));
  // The clipboard takes ownership of data.
  cb->setMimeData(data);
}

void TCustomQmEdit::CopyToClipboard() {
  if (!HasSelection()) return;
  // A copied column block keeps its padding, whatever eoTrimTrailingSpaces says.
  PutClipboardText(SelText(true));
}

void TCustomQmEdit::CutToClipboard() {
  if (FReadOnly || !HasSelection()) return;
  // The copy and the deletion fall into one undo block, which closes when block goes out of scope.
  // The copy comes first because ReplaceSelection removes the text.
  const TQmUndoBlock block(*this);
  CopyToClipboard();
  ReplaceSelection("");
}

// ---- commands ----------------------------------------------------------------------------

TQmEditorCommand TCustomQmEdit::TranslateKeyCode(std::uint16_t Code, TShiftState Shift, void *&Data) {
  Data = nullptr;
  TQmEditorCommand command = ecNone;
  int i = -1;
  // A key that started no command and lies in 30 to 145 is remembered. The next key is then looked
  // up as a pair with it, and on its own only when no pair matches.
  if (FLastKey != 0) i = FKeyStrokes->IndexOfKeyPair(FLastKey, FLastShiftState, Code, Shift);
  if (i >= 0) {
    command = FKeyStrokes->Items(i)->Command();
  } else {
    i = FKeyStrokes->IndexOfKey(Code, Shift);
    if (i >= 0) command = FKeyStrokes->Items(i)->Command();
  }
  // Any command, and any key outside that range, forgets the remembered key.
  if (command == ecNone && Code >= 30 && Code <= 145) {
    FLastKey = Code;
    FLastShiftState = Shift;
  } else {
    FLastKey = 0;
    FLastShiftState = 0;
  }
  return command;
}

void TCustomQmEdit::CommandProcessor(TQmEditorCommand Command, char AChar, void *Data) {
  // Command numbers from ecUserFirst on go to the user-command handler, and the others go to the
  // built-in handler.
  if (Command >= ecUserFirst)
    OnProcessUserCommand(this, Command, AChar, Data);
  else
    OnProcessCommand(this, Command, AChar, Data);
  // The hooked handlers run in registration order; any of them may take the command.
  auto callHooks = [&](bool After) {
    // The hooks are copied, so a hook may add or remove hooks while this loop runs.
    const std::vector<THookedHandler> hooks = FHookedCommandHandlers;
    for (const THookedHandler &h : hooks) {
      bool handled = false;
      h.Event(this, After, handled, Command, AChar, Data, h.Data);
      // A hook that takes the command turns it to ecNone. That stops the rest of its pass,
      // ExecuteCommand and the after-hooks, though OnCommandProcessed still runs with ecNone.
      if (handled) Command = ecNone;
      if (Command == ecNone) break;
    }
  };
  if (Command != ecNone) callHooks(false);
  if (Command != ecNone && Command < ecUserFirst) ExecuteCommand(Command, AChar, Data);
  if (Command != ecNone) callHooks(true);
  OnCommandProcessed(this, Command, AChar, Data);
}

// ---- keyboard and input method -------------------------------------------------------------

void TCustomQmEdit::KeyDown(std::uint16_t &Key, TShiftState Shift) {
  // A key-down handler that sets Key to 0 takes the key. A key bound to a command sets
  // FKeyHandled, which makes KeyPress skip the character of the same keystroke.
  FKbdHandler->CallKeyDownHandlers(this, Key, Shift);
  if (Key == 0) {
    FKeyHandled = false;
    return;
  }
  void *data = nullptr;
  const TQmEditorCommand command = TranslateKeyCode(Key, Shift, data);
  if (command != ecNone) {
    Key = 0;
    FKeyHandled = true;
    CommandProcessor(command, 0, data);
  } else {
    FKeyHandled = false;
  }
}

void TCustomQmEdit::KeyUp(std::uint16_t &Key, TShiftState Shift) {
  FKbdHandler->CallKeyUpHandlers(this, Key, Shift);
}

void TCustomQmEdit::KeyPress(char &Key) {
  // The bytes of a confirmed input-method string that come again as characters are
  // dropped; any other character ends the wait for them.
  if (!FImePending.empty()) {
    if (Key == FImePending.front()) {
      FImePending.erase(0, 1);
      return;
    }
    FImePending.clear();
  }
  // The flag is spent on the first character after it is set.
  if (FKeyHandled) {
    FKeyHandled = false;
    return;
  }
  FKbdHandler->CallKeyPressHandlers(this, Key);
  // A key-press handler that sets Key to 0 takes the character.
  if (Key != 0) CommandProcessor(ecChar, Key, nullptr);
}

void TCustomQmEdit::ImeResult(const std::string &Text) {
  if (Text.empty()) return;
  // KeyPress drops the bytes of this string when the platform sends them again as characters.
  FImePending = Text;
  std::string data = Text;  // NUL-terminated for the command
  CommandProcessor(ecImeStr, 0, data.data());
  // Echoed characters arrive at once if at all; later keys are the user's own.
  QTimer::singleShot(0, this, [this] { FImePending.clear(); });
}

// Only Shift, Control and Alt, and the left, right and middle buttons, are mapped.
static TShiftState ShiftOf(Qt::KeyboardModifiers M, Qt::MouseButtons B = Qt::NoButton) {
  TShiftState s = 0;
  if (M & Qt::ShiftModifier) s |= ssShift;
  if (M & Qt::ControlModifier) s |= ssCtrl;
  if (M & Qt::AltModifier) s |= ssAlt;
  if (B & Qt::LeftButton) s |= ssLeft;
  if (B & Qt::RightButton) s |= ssRight;
  if (B & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

void TCustomQmEdit::keyPressEvent(QKeyEvent *E) {
  const bool isReturn = E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter;
  // An ignored key event goes on to the parent widget, so without WantReturns those keys reach the
  // surrounding window.
  if (!FWantReturns && (isReturn || E->key() == Qt::Key_Escape)) {
    E->ignore();
    return;
  }
  const TQmKey k = QmTranslateKeyEvent(*E);
  std::uint16_t key = k.Key;
  KeyDown(key, k.Shift);  // also for a key without a code: it clears the key-handled flag
  const std::string bytes = FromQ(E->text());
  // Each byte of the event's text is passed to KeyPress on its own.
  for (char c : bytes) {
    char ch = c;
    KeyPress(ch);
  }
  E->accept();
}

void TCustomQmEdit::keyReleaseEvent(QKeyEvent *E) {
  const TQmKey k = QmTranslateKeyEvent(*E);
  std::uint16_t key = k.Key;
  KeyUp(key, k.Shift);
  E->accept();
}

void TCustomQmEdit::inputMethodEvent(QInputMethodEvent *E) {
  // The preedit is kept for painting. The repaint covers the strip from the caret to the right
  // edge, one row plus 2 pixels tall.
  FImePreedit = E->preeditString();
  if (!E->commitString().isEmpty()) ImeResult(FromQ(E->commitString()));
  viewport()->update(QRect(FCaretPos, QSize(viewport()->width(), FTextHeight + 2)));
  E->accept();
}

QVariant TCustomQmEdit::inputMethodQuery(Qt::InputMethodQuery Query) const {
  switch (Query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle: {
      // The caret position is in viewport coordinates; the query wants widget coordinates, so the
      // viewport's offset is added.
      const QPoint p = FCaretPos + viewport()->geometry().topLeft();
      // At least 1 pixel wide, so the rectangle is never empty.
      return QRect(p, QSize(std::max(FCaretSize.width(), 1), FTextHeight));
    }
    case Qt::ImFont:
      return ControlFont();
    default:
      return QAbstractScrollArea::inputMethodQuery(Query);
  }
}

bool TCustomQmEdit::focusNextPrevChild(bool Next) {
  // With WantTabs the editor keeps Tab for itself.
  if (FWantTabs) return false;
  return QAbstractScrollArea::focusNextPrevChild(Next);
}

void TCustomQmEdit::focusInEvent(QFocusEvent *E) {
  QAbstractScrollArea::focusInEvent(E);
  // ecGotFocus goes through CommandProcessor, so hooks and handlers see it like any command.
  CommandProcessor(ecGotFocus, 0, nullptr);
  InitializeCaret();
  if (FHideSelection && HasSelection()) InvalidateSelection();
}

void TCustomQmEdit::focusOutEvent(QFocusEvent *E) {
  QAbstractScrollArea::focusOutEvent(E);
  CommandProcessor(ecLostFocus, 0, nullptr);
  // HideCaret and clearing FCaretCreated hold only when focus is really gone and AlwaysShowCaret
  // is off; focusInEvent creates the caret again through InitializeCaret.
  if (!hasFocus() && !FAlwaysShowCaret) {
    HideCaret();
    FCaretCreated = false;
  }
  // With HideSelection the selection is drawn differently without focus, so it is repainted on
  // both focus changes.
  if (FHideSelection && HasSelection()) InvalidateSelection();
}

// ---- mouse -------------------------------------------------------------------------------

static bool ButtonOf(Qt::MouseButton B, TMouseButton &Out) {
  // Other buttons are ignored by the press, double-click and release handlers.
  switch (B) {
    case Qt::LeftButton: Out = mbLeft; return true;
    case Qt::RightButton: Out = mbRight; return true;
    case Qt::MiddleButton: Out = mbMiddle; return true;
    default: return false;
  }
}

void TCustomQmEdit::mousePressEvent(QMouseEvent *E) {
  TMouseButton b;
  if (!ButtonOf(E->button(), b)) return;
  const QPoint p = E->position().toPoint();
  MouseDown(b, ShiftOf(E->modifiers(), E->buttons()), p.x(), p.y());
}

void TCustomQmEdit::mouseDoubleClickEvent(QMouseEvent *E) {
  TMouseButton b;
  if (!ButtonOf(E->button(), b)) return;
  const QPoint p = E->position().toPoint();
  // MouseDown returns early for a left double click; the selection is then left to DblClick.
  MouseDown(b, ShiftOf(E->modifiers(), E->buttons()) | ssDouble, p.x(), p.y());
  if (b == mbLeft) DblClick(p.x(), p.y());
}

void TCustomQmEdit::mouseMoveEvent(QMouseEvent *E) {
  const QPoint p = E->position().toPoint();
  MouseMove(ShiftOf(E->modifiers(), E->buttons()), p.x(), p.y());
  UpdateMouseCursor();
}

void TCustomQmEdit::mouseReleaseEvent(QMouseEvent *E) {
  TMouseButton b;
  if (!ButtonOf(E->button(), b)) return;
  const QPoint p = E->position().toPoint();
  // buttons() no longer holds the released button, so it is added back to show which one went up.
  MouseUp(b, ShiftOf(E->modifiers(), E->buttons() | E->button()), p.x(), p.y());
}

void TCustomQmEdit::wheelEvent(QWheelEvent *E) {
  // Only the vertical wheel delta is used.
  WMMouseWheel(E->angleDelta().y(), ShiftOf(E->modifiers()));
  E->accept();
}

void TCustomQmEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The block before the press is kept. A press inside an existing selection may start a drag, and
  // that needs the old block.
  const TBufferPos oldBegin = FBlockBegin, oldEnd = FBlockEnd;
  bool hadSelection = false;
  if (Button == mbLeft && HasSelection()) {
    FMouseDownPos = {X, Y};
    hadSelection = true;
  }
  // The press position is recorded before this return, even for a double click.
  if (Button == mbLeft && (Shift & ssDouble)) return;
  FKbdHandler->CallMouseDownHandlers(this, Button, Shift, X, Y);
  FLastMousePos = {X, Y};
  FLastMouseShift = Shift;

  if (Button == mbRight) {
    if (HasOption(eoRightMouseMovesCursor) &&
        !(HasSelection() && IsPointInSelection(DisplayToBufferPos(PixelsToRowColumn(X, Y))))) {
      InvalidateSelection();
      FBlockEnd = FBlockBegin;
      ComputeCaret(X, Y);
    }
  } else if (Button == mbLeft) {
    ComputeCaret(X, Y);
  }

  if (Button == mbLeft) {
    // The block is put back to what it was before the press, whatever ComputeCaret did to it, and
    // only the branches below change it.
    FBlockBegin = oldBegin;
    FBlockEnd = oldEnd;
    FMouseCaptured = true;
    FWaitForDragging = false;
    // A drag can start only in the text area, only in normal selection mode, and only when the
    // press falls inside the selection. The selection is kept until the mouse has moved far enough
    // or the button is released.
    if (hadSelection && HasOption(eoDragDropEditing) && X >= FGutterWidth + 2 &&
        FSelectionMode == smNormal && IsPointInSelection(DisplayToBufferPos(PixelsToRowColumn(X, Y)))) {
      FWaitForDragging = true;
    } else if (!FDblClicked) {
      if (Shift & ssShift) {
        SetBlockEnd(CaretXY());
      } else {
        if (HasOption(eoAltSetsColumnMode) && FActiveSelectionMode != smLine)
          SetSelectionMode((Shift & ssAlt) ? smColumn : smNormal);
        SetBlockBegin(CaretXY());
      }
    }
  }
  // A right click in the gutter is reported now. Other buttons are reported on release in MouseUp,
  // if the mouse is still over the gutter.
  if (X < FGutterWidth) {
    FGutterClicked = true;
    if (Button == mbRight) DoOnGutterClick(Button, X, Y);
  }
  setFocus(Qt::MouseFocusReason);
}

void TCustomQmEdit::MouseMove(TShiftState Shift, int X, int Y) {
  FLastMousePos = {X, Y};
  FLastMouseShift = Shift;
  if (FMouseCaptured && FWaitForDragging) {
    const int d = QApplication::startDragDistance();
    // Moving startDragDistance pixels on either axis starts the drag, which runs until the drop
    // ends.
    if (std::abs(X - FMouseDownPos.x()) >= d || std::abs(Y - FMouseDownPos.y()) >= d) {
      FWaitForDragging = false;
      StartDragging();
    }
  } else if ((Shift & ssLeft) && FMouseCaptured) {
    ComputeScroll(X, Y);
    TDisplayPos p = PixelsToNearestRowColumn(X, Y);
    p.Row = ClampToRange(p.Row, 1, DisplayLineCount());
    // While the view scrolls on an axis, the timer steps the caret on that axis, so the mouse's
    // clamped position there is not used.
    if (FScrollDeltaX != 0) p.Column = DisplayX();
    if (FScrollDeltaY != 0) p.Row = DisplayY();
    InternalSetCaretXY(DisplayToBufferPos(p));
    SetBlockEnd(CaretXY());
    // Selecting from the gutter across lines marks a gutter drag.
    if (FGutterClicked && FCaretY != FBlockBegin.Line) FGutterDrag = true;
  }
}

void TCustomQmEdit::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  FKbdHandler->CallMouseUpHandlers(this, Button, Shift, X, Y);
  FScrollTimer->stop();
  // A plain right release under an action or custom context menu returns at once, leaving the
  // capture and click flags for the menu's turn.
  if (Button == mbRight && (Shift & (ssShift | ssAlt | ssCtrl | ssLeft | ssMiddle)) == 0 &&
      (contextMenuPolicy() == Qt::ActionsContextMenu || contextMenuPolicy() == Qt::CustomContextMenu))
    return;
  FMouseCaptured = false;
  if (FGutterClicked && X < FGutterWidth && Button != mbRight) {
    DoOnGutterClick(Button, X, Y);
  } else if (FWaitForDragging && !FDblClicked) {
    ComputeCaret(X, Y);
    if (!(Shift & ssShift)) SetBlockBegin(CaretXY());
    SetBlockEnd(CaretXY());
    FWaitForDragging = false;
  }
  FDblClicked = false;
  FGutterClicked = false;
  FGutterDrag = false;
}

void TCustomQmEdit::ComputeScroll(int X, int Y) {
  if (!FMouseCaptured && !FDragging) {
    FScrollTimer->stop();
    return;
  }
  // The deltas are negative left and up, positive right and down, and at least 1 once outside. For
  // example, with 16-pixel rows and the bottom at 320, Y = 350 gives 30 / 16 + 1 = 2 rows per
  // tick. Y = −5 gives 0 − 1 = −1.
  QRect r(FGutterWidth + 2, 0, FCharsInWindow * FCharWidth, FLinesInWindow * FTextHeight);
  if (FBorderStyle == bsNone) r.adjust(2, 2, -2, -2);
  const int cw = std::max(FCharWidth, 1), lh = std::max(FTextHeight, 1);
  const int right = r.left() + r.width(), bottom = r.top() + r.height();
  if (X < r.left())
    FScrollDeltaX = (X - r.left()) / cw - 1;
  else if (X >= right)
    FScrollDeltaX = (X - right) / cw + 1;
  else
    FScrollDeltaX = 0;
  if (Y < r.top())
    FScrollDeltaY = (Y - r.top()) / lh - 1;
  else if (Y >= bottom)
    FScrollDeltaY = (Y - bottom) / lh + 1;
  else
    FScrollDeltaY = 0;
  // The timer runs only while some delta is set, and it stops as soon as the mouse is back inside.
  if (FScrollDeltaX != 0 || FScrollDeltaY != 0) {
    if (!FScrollTimer->isActive()) FScrollTimer->start();
  } else {
    FScrollTimer->stop();
  }
}

void TCustomQmEdit::ScrollTimerHandler() {
  // The mouse position is read before scrolling, since ComputeScroll at the end needs it.
  const QPoint pt = FLastMousePos;
  TDisplayPos target = DisplayXY();
  if (FScrollDeltaX != 0) {
    SetLeftChar(FLeftChar + FScrollDeltaX);
    target.Column = FLeftChar + (FScrollDeltaX > 0 ? FCharsInWindow : 0);
  }
  if (FScrollDeltaY != 0) {
    // With Shift held, a tick moves a whole window of lines instead of one.
    if (FLastMouseShift & ssShift)
      SetTopLine(FTopLine + FScrollDeltaY * FLinesInWindow);
    else
      SetTopLine(FTopLine + FScrollDeltaY);
    // The caret goes to the edge of the new view that faces the scroll direction.
    target.Row = FTopLine + (FScrollDeltaY > 0 ? FLinesInWindow - 1 : 0);
    target.Row = ClampToRange(target.Row, 1, DisplayLineCount());
  }
  // The caret moves only when its position changes. The paint lock makes the caret and block
  // updates report once.
  if (!(target == DisplayXY())) {
    WithPaintLock([&] {
      InternalSetCaretXY(DisplayToBufferPos(target));
      if (FMouseCaptured) SetBlockEnd(CaretXY());
    });
  }
  // Scrolling does not change the deltas of a mouse that has not moved, so the timer goes on until
  // the mouse comes back or the capture ends.
  ComputeScroll(pt.x(), pt.y());
}

void TCustomQmEdit::StartDragging() {
  // Only the plain text of the selection is offered.
  auto *data = new QMimeData;
  const std::string text = GetSelText();
  data->setText(ToQ(text));
  auto *drag = new QDrag(this);
  drag->setMimeData(data);
  FDragging = true;
  // exec returns only when the drag is over. FDragging keeps ComputeScroll working meanwhile, and
  // Move is the default action.
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  FScrollTimer->stop();
  FDragging = false;
  // The drag takes the place of the button release, so the capture is ended here.
  FMouseCaptured = false;
}

void TCustomQmEdit::DoOnGutterClick(TMouseButton Button, int X, int Y) {
  if (!OnGutterClick) return;
  const int line = RowToLine(PixelsToRowColumn(X, Y).Row);
  // Clicks below the last line are not reported.
  if (line > FLines->Count()) return;
  TQmEditMarkList::TMarks marks;
  FMarks->GetMarksForLine(line, marks);
  TQmEditMark *clicked = nullptr;
  int offset = 0;
  // Marks sit left to right, each Xoffset wide. For example, with Xoffset 12, X = 20 is past the
  // first slot (12) and inside the second (24), so the second mark is the one clicked. The nulls
  // sit only after the marks.
  for (TQmEditMark *m : marks) {
    if (!m) continue;
    offset += FBookMarkOpt->Xoffset();
    if (X < offset) {
      clicked = m;
      break;
    }
  }
  OnGutterClick(this, Button, X, Y, line, clicked);
}

// ---- the event boundary --------------------------------------------------------------------

// What a failed command is taken back to: the caret, block (in its mode) and view as they
// were when it began, and the lines as they were before its first change. The lines are
// copied only when the command starts to change them (LinesChanging), so that a caret move
// copies nothing and a typed key copies the text once.
struct TCustomQmEdit::TCommandGuard {
  // Guards of nested commands form a stack through Outer, innermost first.
  TCommandGuard *Outer;
  TBufferPos Caret, BlockBegin, BlockEnd;
  TQmSelectionMode Mode;
  int TopLine, LeftChar;
  bool Modified;
  // Null until the command starts changing lines. Nested guards may share one copy.
  std::shared_ptr<const std::vector<std::string>> Lines;
};

namespace {

// Copies only the text of each line, not the highlighter states or other data kept for the lines.
std::shared_ptr<const std::vector<std::string>> CopyLines(const TQmEditStringList &Lines) {
  auto copy = std::make_shared<std::vector<std::string>>();
  copy->reserve(static_cast<std::size_t>(Lines.Count()));
  for (int i = 0; i < Lines.Count(); ++i) copy->push_back(Lines[i]);
  return copy;
}

// The box the application shows for an exception that reaches an event handler.
void ShowFailure(const std::string &Message) {
  MsgBox(Message, FromQ(QGuiApplication::applicationDisplayName()), MB_OK | MB_ICONERROR);
}

}  // namespace

bool TCustomQmEdit::RunCommandGuarded(const std::function<void()> &Command) {
  // The caret, block, mode, view and Modified are taken at once, since they cost nothing to copy.
  TCommandGuard guard{FCommandGuard, CaretXY(), FBlockBegin, FBlockEnd, FActiveSelectionMode,
                      FTopLine,      FLeftChar, FModified,   nullptr};
  // Lines already in the middle of an update announce no further change: copied now.
  if (FLinesChangingFlag) guard.Lines = CopyLines(*FLines);
  FCommandGuard = &guard;
  bool failed = false;
  std::string message;
  {
    // The guard leaves the stack before any take-back. The take-back's own line changes are then
    // not copied into it, while outer guards still copy the text as it stood before the take-back.
    const TQmScopeExit pop([this, &guard] { FCommandGuard = guard.Outer; });
    try {
      Command();
    } catch (const std::exception &e) {
      failed = true;
      message = e.what();
    }
  }
  if (!failed) return true;
  try {
    TakeBackText(guard);
  } catch (const std::exception &) {
    // The failure told is the command's own.
  }
  // A nested command that fails is taken back and shown here, and the command around it goes on as
  // if the call had succeeded.
  ShowFailure(message);
  return false;
}

// The lines go back only when the command changed them; the caret, block and view always.
void TCustomQmEdit::TakeBackText(const TCommandGuard &Guard) {
  // The copy is compared line by line. A command that changed the text and then changed it back
  // counts as unchanged, and its undo lists are kept.
  bool changed = false;
  if (Guard.Lines) {
    const std::vector<std::string> &lines = *Guard.Lines;
    changed = FLines->Count() != static_cast<int>(lines.size());
    for (int i = 0; !changed && i < FLines->Count(); ++i) changed = (*FLines)[i] != lines[static_cast<std::size_t>(i)];
  }
  // Everything is restored under one paint lock, so the caret and the status are updated and
  // reported once at its end.
  WithPaintLock([&] {
    if (changed) {
      WithLinesUpdate([&] {
        FLines->Clear();
        FLines->AddStrings(*Guard.Lines);
      });
      // Their last items may tell of the change just taken back, which no longer fits the text.
      FUndoList->Clear();
      FRedoList->Clear();
    }
    SetActiveSelectionMode(Guard.Mode);
    SetCaretAndSelection(Guard.Caret, Guard.BlockBegin, Guard.BlockEnd);
    SetTopLine(Guard.TopLine);
    SetLeftChar(Guard.LeftChar);
    // Modified is restored only together with the text it described.
    if (changed) SetModified(Guard.Modified);
  });
  // OnChange fires after the paint lock is released, when the restored text and caret are
  // complete.
  if (changed) OnChange(this);
}

bool TCustomQmEdit::event(QEvent *E) {
  bool done = true;
  // Every widget event goes through the guard. An event whose handling throws counts as handled.
  RunCommandGuarded([&] { done = QAbstractScrollArea::event(E); });
  return done;
}

bool TCustomQmEdit::viewportEvent(QEvent *E) {
  if (E->type() != QEvent::Paint) {
    bool done = true;
    RunCommandGuarded([&] { done = QAbstractScrollArea::viewportEvent(E); });
    return done;
  }
  // A paint changes no text. Its failure is told once the paint is over (no box may open
  // inside one), and not again at every repaint until a paint has gone right.
  try {
    const bool done = QAbstractScrollArea::viewportEvent(E);
    // A good paint clears the flag, so the next failure is shown again.
    FPaintFailed = false;
    return done;
  } catch (const std::exception &e) {
    if (!FPaintFailed) {
      FPaintFailed = true;
      // The message is copied into the queued call, which runs after the paint has returned.
      QMetaObject::invokeMethod(this, [message = std::string(e.what())] { ShowFailure(message); }, Qt::QueuedConnection);
    }
    return true;
  }
}

// ---- Qt events -----------------------------------------------------------------------------

void TCustomQmEdit::paintEvent(QPaintEvent *E) {
  QPainter p(viewport());
  // Paints on the viewport, passing only the rectangle Qt asks for.
  PaintTo(p, E->rect());
}

void TCustomQmEdit::resizeEvent(QResizeEvent *E) {
  QAbstractScrollArea::resizeEvent(E);
  // Showing or hiding a scroll bar resizes the text area again; that comes back here.
  if (FInResize) return;
  FInResize = true;
  const TQmScopeExit done([this] { FInResize = false; });
  SizeOrFontChanged(false);
}

// ---- line-store notifications --------------------------------------------------------------

void TCustomQmEdit::LinesChanging(TObject *) {
  // While the flag is set, InvalidateRect gathers rectangles instead of updating.
  FLinesChangingFlag = true;
  // The commands under way keep the text as it is before their first change.
  std::shared_ptr<const std::vector<std::string>> copy;
  // Each guard on the stack that has no copy yet is given the same single copy. Guards that
  // already hold one keep the older text, which is what their command began with.
  for (TCommandGuard *g = FCommandGuard; g; g = g->Outer) {
    if (g->Lines) continue;
    if (!copy) copy = CopyLines(*FLines);
    g->Lines = copy;
  }
}

void TCustomQmEdit::LinesChanged(TObject *) {
  FLinesChangingFlag = false;
  // Every finished update counts, however many lines it touched.
  ++FTextChanges;
  UpdateScrollBars();
  const TQmSelectionMode mode = FActiveSelectionMode;
  // The block collapses onto the caret. The mode is kept as it was before, whatever SetBlockBegin
  // does to it.
  SetBlockBegin(CaretXY());
  FActiveSelectionMode = mode;
  if (!FInvalidateRect.isNull()) {
    viewport()->update(FInvalidateRect);
    FInvalidateRect = QRect();
  }
  if (FGutter->ShowLineNumbers() && FGutter->AutoSize()) FGutter->UpdateDigitCountForLines(FLines->Count());
  // Without ScrollPastEof, TopLine is set again so that the view stays within the shorter text.
  if (!HasOption(eoScrollPastEof)) SetTopLine(FTopLine);
}

void TCustomQmEdit::ListCleared(TObject *) {
  if (FWordWrap) FWordWrap->Reset();
  FUndoList->Clear();
  FRedoList->Clear();
  // The whole viewport is repainted, so the gathered rectangle is dropped.
  FInvalidateRect = QRect();
  viewport()->update();
  SetCaretXY({1, 1});
  SetTopLine(1);
  SetLeftChar(1);
  StatusChanged(scAll);
}

void TCustomQmEdit::ListDeleted(TObject *, int Index, int Count) {
  // Index is 0-based, while the line numbers given to InvalidateLines are 1-based, hence the + 1.
  // Scanning starts at the line that took the deleted lines' place.
  if (FHighlighter && FLines->Count() > 0) ScanFrom(Index);
  if (FWordWrap) FWordWrap->LinesDeleted(Index, Count);
  InvalidateLines(Index + 1, INT_MAX);
  InvalidateGutterLines(Index + 1, INT_MAX);
}

void TCustomQmEdit::ListInserted(TObject *, int Index, int Count) {
  if (FHighlighter && FLines->Count() > 0) {
    int i = Index;
    while (i < Index + Count && i < FLines->Count()) i = std::max(ScanFrom(i), i) + 1;
  }
  if (FWordWrap) FWordWrap->LinesInserted(Index, Count);
  InvalidateLines(Index + 1, INT_MAX);
  InvalidateGutterLines(Index + 1, INT_MAX);
  if (HasOption(eoAutoSizeMaxScrollWidth)) {
    // Only the first inserted line is measured.
    const int len = FLines->ExpandedLineLength(Index);
    if (len > FMaxScrollWidth) SetMaxScrollWidth(len);
  }
}

void TCustomQmEdit::ListPutted(TObject *, int Index, int Count) {
  int last = Index + 1;
  // A line whose wrapped row count changed shifts the gutter rows below it.
  if (FWordWrap && FWordWrap->LinesChanged(Index, Count) != 0) InvalidateGutterLines(Index + 1, INT_MAX);
  if (FHighlighter) {
    // ScanFrom's 0-based result plus 1 is the 1-based number of the last line whose colouring
    // changed.
    last = std::max(last, ScanFrom(Index) + 1);
    // Lines shared with another editor may have been rescanned by it already.
    if (FLines != FOrgLines.get()) last = INT_MAX;
  }
  InvalidateLines(Index + 1, last);
  if (HasOption(eoAutoSizeMaxScrollWidth)) {
    const int len = FLines->ExpandedLineLength(Index);
    if (len > FMaxScrollWidth) SetMaxScrollWidth(len);
  }
}

int TCustomQmEdit::ScanFrom(int Index) {
  // Lines are 0-based here. An index past the end returns unchanged, and anything at or below 0
  // starts from the top with the state reset.
  if (!FHighlighter || Index >= FLines->Count()) return Index;
  if (Index <= 0) {
    Index = 0;
    FHighlighter->ResetRange();
  } else {
    FHighlighter->SetRange(FLines->LineRangeState(Index - 1));
  }
  for (;;) {
    FHighlighter->SetLine(FLines->Get(Index), Index);
    FHighlighter->SkipToLineEnd();
    const int r = FHighlighter->GetRange();
    // A line that ends in the state it ended in before leaves the lines below as they are.
    if (FLines->LineRangeState(Index) == r) break;
    FLines->SetLineRangeState(Index, r);
    // The last line always ends the scan, and the index of that line is returned.
    if (++Index >= FLines->Count()) {
      --Index;
      break;
    }
  }
  return Index;
}

void TCustomQmEdit::ScanRanges() {
  // Rescans every line from the top, without stopping early as ScanFrom does.
  if (!FHighlighter || FLines->Count() == 0) return;
  FHighlighter->ResetRange();
  for (int i = 0; i < FLines->Count(); ++i) {
    FHighlighter->SetLine(FLines->Get(i), i);
    FHighlighter->SkipToLineEnd();
    FLines->SetLineRangeState(i, FHighlighter->GetRange());
  }
}

void TCustomQmEdit::DoLinesDeleted(int FirstLine, int Count) {
  for (int i = 0; i < FMarks->Count(); ++i) {
    TQmEditMark *m = FMarks->Items(i);
    // For example, deleting 3 lines from 10: a mark on 13 or below moves up by 3, one on 11 or 12
    // moves to 10, and one on 10 or above stays.
    if (m->Line >= FirstLine + Count)
      m->Line -= Count;
    else if (m->Line > FirstLine)
      m->Line = FirstLine;
  }
  for (TQmEditPlugin *p : FPlugins) p->LinesDeleted(FirstLine, Count);
}

void TCustomQmEdit::DoLinesInserted(int FirstLine, int Count) {
  for (int i = 0; i < FMarks->Count(); ++i) {
    TQmEditMark *m = FMarks->Items(i);
    // A mark on the first inserted line moves down with the lines below it.
    if (m->Line >= FirstLine) m->Line += Count;
  }
  for (TQmEditPlugin *p : FPlugins) p->LinesInserted(FirstLine, Count);
}

// ---- properties ------------------------------------------------------------------------------

void TCustomQmEdit::SetHighlighter(TQmCustomHighlighter *Value) {
  if (Value == FHighlighter) return;
  const TNotifyEvent handler = TNotifyEvent::Of<&TCustomQmEdit::HighlighterAttrChanged>(this);
  if (FHighlighter) {
    FHighlighter->RemoveChangeHandler(handler);
    FHighlighter->RemoveFreeNotification(this);
  }
  FHighlighter = Value;
  if (FHighlighter) {
    FHighlighter->AddChangeHandler(handler);
    // The highlighter's destruction is reported through HighlighterFreed, with the pointer it was
    // set from.
    FHighlighter->FreeNotification(this, [this, Value] { HighlighterFreed(Value); });
  }
  // Also called with null, so removing the highlighter refreshes the view too.
  HighlighterAttrChanged(FHighlighter);
}

void TCustomQmEdit::SetSearchEngine(TQmEditSearchCustom *Value) {
  if (Value == FSearchEngine) return;
  if (FSearchEngine) FSearchEngine->RemoveFreeNotification(this);
  FSearchEngine = Value;
  // A search engine that is destroyed clears this pointer, so the editor never keeps a stale one.
  if (FSearchEngine) FSearchEngine->FreeNotification(this, [this] { FSearchEngine = nullptr; });
}

void TCustomQmEdit::SetOptions(TQmEditorOptions Value) {
  if (Value == FOptions) return;
  if (!HasOption(eoScrollPastEol)) SetLeftChar(FLeftChar);
  if (!HasOption(eoScrollPastEof)) SetTopLine(FTopLine);
  // The bits that differ between the old and the new options.
  const TQmEditorOptions changed = Value ^ FOptions;
  FOptions = Value;
  // Sets the caret again, so it is placed under the new options.
  InternalSetCaretXY(CaretXY());
  if (HasOption(eoScrollPastEol)) {
    const TBufferPos b = FBlockBegin, e = FBlockEnd;
    const TQmSelectionMode mode = FActiveSelectionMode;
    // The block ends are set again through the setters, while the mode is kept.
    SetBlockBegin(b);
    SetBlockEnd(e);
    FActiveSelectionMode = mode;
  }
  if (changed & OptionBit(eoDropFiles)) setAcceptDrops(true);
  if (changed & OptionBit(eoGroupUndo)) SetListsGroupUndo();
  // The cached flag is compared with the new options, and the whole viewport is repainted only
  // when it differs.
  if (HasOption(eoShowSpecialChars) != FShowSpecialChars) {
    FShowSpecialChars = HasOption(eoShowSpecialChars);
    viewport()->update();
  }
  if (changed & (OptionBit(eoDisableScrollArrows) | OptionBit(eoHideShowScrollbars) |
                 OptionBit(eoScrollPastEof) | OptionBit(eoScrollPastEol)))
    UpdateScrollBars();
}

// The lists keep to what a step is for the limit as the replays do.
void TCustomQmEdit::SetListsGroupUndo() {
  FUndoList->SetGroupUndo(HasOption(eoGroupUndo));
  FRedoList->SetGroupUndo(HasOption(eoGroupUndo));
}

void TCustomQmEdit::SetReadOnly(bool Value) {
  if (FReadOnly == Value) return;
  FReadOnly = Value;
  // Reported as a status change, which a paint lock may hold back.
  StatusChanged(scReadOnly);
}

void TCustomQmEdit::SetBorderStyle(TBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  // bsSingle gives the sunken panel, and any other style gives no frame. ComputeScroll also reads
  // FBorderStyle.
  setFrameStyle(Value == bsSingle ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
}

void TCustomQmEdit::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;
  viewport()->update();
}

void TCustomQmEdit::SetActiveLineColor(TColor Value) {
  if (FActiveLineColor == Value) return;
  FActiveLineColor = Value;
  // Only the caret's line shows this colour, so only it is repainted.
  InvalidateLine(FCaretY);
}

void TCustomQmEdit::SetRightEdge(int Value) {
  if (FRightEdge == Value) return;
  FRightEdge = Value;
  viewport()->update();
}

void TCustomQmEdit::SetRightEdgeColor(TColor Value) {
  if (FRightEdgeColor == Value) return;
  FRightEdgeColor = Value;
  // For example, with a text offset of 32, an edge at 80 and 8-pixel characters, X is 672, and the
  // 3-pixel strip covers 671 to 673.
  const int x = FTextOffset + FRightEdge * FCharWidth;
  InvalidateRect(QRect(x - 1, 0, 3, viewport()->height()));
}

void TCustomQmEdit::SetHideSelection(bool Value) {
  if (FHideSelection == Value) return;
  FHideSelection = Value;
  // The selection's look depends on this flag, so the selection is repainted.
  InvalidateSelection();
}

// Compiled here rather than with the other widgets' meta-object code, whose headers
// declare names of their own that clash with the editor's.
#include "moc_QmEdit.cpp"
