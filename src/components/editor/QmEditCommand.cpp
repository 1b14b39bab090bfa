// The editor's command executor: caret and view moves, selection modes and the clipboard;
// the editing commands continue in QmEditEditing.cpp.
#include <algorithm>

#include "components/editor/QmEdit.h"

void TCustomQmEdit::ExecuteCommand(TQmEditorCommand Command, char AChar, void *Data) {
  // The whole command runs under WithPaintLock. Two switches see it in turn: the first does caret
  // and view moves, the second does mode, clipboard and scroll commands. Any command the second
  // switch does not name, including the moves, goes on to ExecuteEditCommand.
  WithPaintLock([&] {
    // Subtracting ecSelection turns each command from ecSelLeft to ecSelGotoXY into the plain move
    // it extends, so one case serves both and only the sel flag tells the move to extend the
    // selection.
    const bool sel = Command >= ecSelLeft && Command <= ecSelGotoXY;
    const TQmEditorCommand move = sel ? static_cast<TQmEditorCommand>(Command - ecSelection) : Command;
    switch (move) {
      case ecLeft:
      case ecRight:
        MoveCaretHorz(move == ecLeft ? -1 : 1, sel);
        break;
      case ecUp:
      case ecDown:
        MoveCaretVert(move == ecUp ? -1 : 1, sel);
        viewport()->update();
        break;
      case ecWordLeft:
      case ecWordRight:
        MoveCaretAndSelection(CaretXY(), move == ecWordLeft ? PrevWordPos() : NextWordPos(), sel);
        break;
      case ecLineStart:
        DoHomeKey(sel);
        break;
      case ecLineEnd:
        DoEndKey(sel);
        break;
      case ecPageUp:
      case ecPageDown: {
        // Worked example: 20 rows with eoHalfPageScroll and eoScrollByOneLess give 20 >> 1 = 10,
        // then 9, and -9 for a page up. The top line moves first and the caret follows by the same
        // count.
        int n = FLinesInWindow;
        if (HasOption(eoHalfPageScroll)) n >>= 1;
        if (HasOption(eoScrollByOneLess)) --n;
        if (move == ecPageUp) n = -n;
        SetTopLine(FTopLine + n);
        MoveCaretVert(n, sel);
        viewport()->update();
        break;
      }
      case ecPageLeft:
      case ecPageRight:
        MoveCaretHorz(move == ecPageLeft ? -FCharsInWindow : FCharsInWindow, sel);
        break;
      case ecPageTop:
      case ecPageBottom: {
        // A window taller than the text ends below its last row: the target is held to that
        // row, whose text the conversion steps off a second byte with.
        const int bottom = std::min(FTopLine + FLinesInWindow - 1, std::max(1, DisplayLineCount()));
        // Example: FTopLine 5, 30 rows and 12 display lines give min(34, 12) = 12; with no display
        // lines the max keeps the target on row 1.
        const int row = move == ecPageTop ? FTopLine : bottom;
        MoveCaretAndSelection(CaretXY(), DisplayToBufferPos({DisplayX(), row}), sel);
        viewport()->update();
        break;
      }
      case ecEditorTop:
      case ecEditorBottom: {
        TBufferPos target{1, 1};
        // The bottom target is one past the last byte of the last line; an empty list keeps {1,
        // 1}.
        if (move == ecEditorBottom && FLines->Count() > 0)
          target = {static_cast<int>(FLines->Get(FLines->Count() - 1).size()) + 1, FLines->Count()};
        MoveCaretAndSelection(CaretXY(), target, sel);
        viewport()->update();
        break;
      }
      case ecGotoXY:
        if (Data) {
          MoveCaretAndSelection(CaretXY(), *static_cast<const TBufferPos *>(Data), sel);
          viewport()->update();
        }
        break;
      default:
        break;
    }
    switch (Command) {
      case ecSelectAll:
        SelectAll();
        break;
      case ecCopy:
        CopyToClipboard();
        break;
      case ecCut:
        // Cut needs a writable editor and a selection, and paste needs a writable editor; copy
        // runs in read-only mode too.
        if (!FReadOnly && HasSelection()) CutToClipboard();
        break;
      case ecPaste:
        if (!FReadOnly) PasteFromClipboard();
        break;
      case ecScrollUp:
      case ecScrollDown: {
        const int row = DisplayY();
        // The top line moves only while the caret row is on screen, and then the caret is pulled
        // back inside the window. With rows 10 to 29, a scroll down makes the top 11, so a caret
        // on row 10 moves down one row, without selecting.
        if (row >= FTopLine && row <= FTopLine + FLinesInWindow - 1) {
          SetTopLine(FTopLine + (Command == ecScrollUp ? -1 : 1));
          if (DisplayY() < FTopLine)
            MoveCaretVert(FTopLine - DisplayY(), false);
          else if (DisplayY() > FTopLine + FLinesInWindow - 1)
            MoveCaretVert(FTopLine + FLinesInWindow - 1 - DisplayY(), false);
        }
        EnsureCursorPosVisible();
        viewport()->update();
        break;
      }
      case ecScrollLeft:
      case ecScrollRight:
        SetLeftChar(FLeftChar + (Command == ecScrollLeft ? -1 : 1));
        viewport()->update();
        break;
      case ecInsertMode:
        SetInsertMode(true);
        break;
      case ecOverwriteMode:
        SetInsertMode(false);
        break;
      case ecToggleMode:
        SetInsertMode(!FInsertMode);
        break;
      case ecNormalSelect:
        SetSelectionMode(smNormal);
        break;
      case ecColumnSelect:
        SetSelectionMode(smColumn);
        break;
      case ecLineSelect:
        SetSelectionMode(smLine);
        break;
      default:
        ExecuteEditCommand(Command, AChar, Data);
        break;
    }
  });
}
