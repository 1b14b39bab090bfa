// Where the selection block stands after a change made at the caret: a selection begun with
// Shift and an arrow key starts at the caret the change left behind.
#include <gtest/gtest.h>

#include <string>

#include "components/editor/QmEdit.h"
#include "QmEdit_testutil.h"

namespace {

using namespace qmedit_test;

enum TChange { Typed, Ime, Backspace };

struct ChangeThenSelect {
  const char *Name;
  const char *Text;  // UTF-8
  TBufferPos Caret;
  TQmSelectionMode Mode;
  TChange Change;
  const char *Input;  // UTF-8: typed one key per byte, or one input-method string
  TQmEditorCommand Select;
  TBufferPos Begin, End;
  const char *Selected;  // UTF-8
};

TEST(QmEditBlockAfterChange, ShiftArrowsSelectFromTheCaretLeftByTheChange) {
  const ChangeThenSelect cases[] = {
      // The fault as seen: the first Shift+Left selected nothing, the second "b".
      {"typed, Shift+Left", "", {1, 1}, smNormal, Typed, "select abc", ecSelLeft, {11, 1}, {10, 1}, "c"},
      // It selected "Xs": the block began before the typed X.
      {"typed at Home, Shift+Right", "select", {1, 1}, smNormal, Typed, "X", ecSelRight, {2, 1}, {3, 1}, "s"},
      {"typed, Shift+Down", "ab\r\ncdef", {1, 1}, smNormal, Typed, "X", ecSelDown, {2, 1}, {2, 2}, "ab\r\nc"},
      // Typing past the end pads the line first; the block still waits at the caret.
      {"typed past the end, Shift+Left", "ab", {5, 1}, smNormal, Typed, "x", ecSelLeft, {6, 1}, {5, 1}, "x"},
      // A double-byte string: the block had stayed before it, on the string's first character.
      {"input method, Shift+Left", "abc", {4, 1}, smNormal, Ime, "日本", ecSelLeft, {8, 1}, {6, 1}, "本"},
      {"input method at Home, Shift+Right", "abc", {1, 1}, smNormal, Ime, "日本", ecSelRight, {5, 1}, {6, 1}, "a"},
      {"input method, Shift+Down", "ab\r\ncdefgh", {1, 1}, smNormal, Ime, "日", ecSelDown, {3, 1}, {3, 2},
       "ab\r\ncd"},
      // Line mode selects whole lines, but only once the block is not empty.
      {"line mode, typed, Shift+Left", "abc", {1, 1}, smLine, Typed, "X", ecSelLeft, {2, 1}, {1, 1}, "Xabc"},
      {"line mode, input method, Shift+Down", "ab\r\ncd", {1, 1}, smLine, Ime, "日", ecSelDown, {3, 1},
       {3, 2}, "日ab\r\ncd"},
      {"column mode, typed, Shift+Left", "abc", {1, 1}, smColumn, Typed, "XY", ecSelLeft, {3, 1}, {2, 1}, "Y"},
      {"column mode, input method, Shift+Right", "abc", {1, 1}, smColumn, Ime, "日", ecSelRight, {3, 1},
       {4, 1}, "a"},
      // Backspace left the block where the caret had stood, on 表's second byte here.
      {"Backspace, Shift+Left", "abcd", {3, 1}, smNormal, Backspace, "", ecSelLeft, {2, 1}, {1, 1}, "a"},
      {"Backspace of a double-byte character, Shift+Right", "a表b", {4, 1}, smNormal, Backspace, "", ecSelRight,
       {2, 1}, {3, 1}, "b"},
      {"Backspace joining lines, Shift+Left", "abc\r\ndef", {1, 2}, smNormal, Backspace, "", ecSelLeft, {4, 1},
       {3, 1}, "c"},
      {"column mode, Backspace, Shift+Left", "abcd", {3, 1}, smColumn, Backspace, "", ecSelLeft, {2, 1}, {1, 1},
       "a"},
  };
  for (const ChangeThenSelect &c : cases) {
    SCOPED_TRACE(c.Name);
    Editor ed({""});
    ed.e.SetText(S(c.Text));
    ed.e.SetSelectionMode(c.Mode);
    ed.At(c.Caret.Char, c.Caret.Line);
    const std::string input = S(c.Input);
    if (c.Change == Ime)
      ed.Cmd(ecImeStr, 0, const_cast<char *>(input.c_str()));
    else if (c.Change == Typed)
      ed.Type(input);
    else
      ed.Cmd(ecDeleteLastChar);
    // The block is empty at the caret, in the mode it was in.
    EXPECT_EQ(ed.e.BlockBegin(), ed.e.CaretXY());
    EXPECT_EQ(ed.e.BlockEnd(), ed.e.CaretXY());
    EXPECT_EQ(ed.e.ActiveSelectionMode(), c.Mode);
    ed.Cmd(c.Select);
    EXPECT_EQ(ed.e.BlockBegin(), c.Begin);
    EXPECT_EQ(ed.e.BlockEnd(), c.End);
    EXPECT_EQ(ed.e.GetSelText(), S(c.Selected));
  }
}

}  // namespace
