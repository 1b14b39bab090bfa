// Where the selection block stands after typed text: a selection begun with Shift and an
// arrow key starts at the caret the text left behind.
#include <gtest/gtest.h>

#include <string>

#include "components/editor/QmEdit.h"
#include "QmEdit_testutil.h"

namespace {

using namespace qmedit_test;

struct TypedThenSelect {
  const char *Name;
  const char *Text;  // UTF-8
  TBufferPos Caret;
  TQmSelectionMode Mode;
  const char *Input;  // UTF-8
  bool Ime;           // one input-method string, else one key per byte
  TQmEditorCommand Select;
  TBufferPos Begin, End;
  const char *Selected;  // UTF-8
};

TEST(QmEditTypedBlock, ShiftArrowsSelectFromTheCaretLeftByTheText) {
  const TypedThenSelect cases[] = {
      // The fault as seen: the first Shift+Left selected nothing, the second "b".
      {"typed, Shift+Left", "", {1, 1}, smNormal, "select abc", false, ecSelLeft, {11, 1}, {10, 1}, "c"},
      // It selected "Xs": the block began before the typed X.
      {"typed at Home, Shift+Right", "select", {1, 1}, smNormal, "X", false, ecSelRight, {2, 1}, {3, 1}, "s"},
      {"typed, Shift+Down", "ab\r\ncdef", {1, 1}, smNormal, "X", false, ecSelDown, {2, 1}, {2, 2}, "ab\r\nc"},
      // Typing past the end pads the line first; the block still waits at the caret.
      {"typed past the end, Shift+Left", "ab", {5, 1}, smNormal, "x", false, ecSelLeft, {6, 1}, {5, 1}, "x"},
      // A double-byte string: the block had stayed before it, on the string's first character.
      {"input method, Shift+Left", "abc", {4, 1}, smNormal, "日本", true, ecSelLeft, {8, 1}, {6, 1}, "本"},
      {"input method at Home, Shift+Right", "abc", {1, 1}, smNormal, "日本", true, ecSelRight, {5, 1}, {6, 1}, "a"},
      {"input method, Shift+Down", "ab\r\ncdefgh", {1, 1}, smNormal, "日", true, ecSelDown, {3, 1}, {3, 2},
       "ab\r\ncd"},
      // Line mode selects whole lines, but only once the block is not empty.
      {"line mode, typed, Shift+Left", "abc", {1, 1}, smLine, "X", false, ecSelLeft, {2, 1}, {1, 1}, "Xabc"},
      {"line mode, input method, Shift+Down", "ab\r\ncd", {1, 1}, smLine, "日", true, ecSelDown, {3, 1},
       {3, 2}, "日ab\r\ncd"},
      {"column mode, typed, Shift+Left", "abc", {1, 1}, smColumn, "XY", false, ecSelLeft, {3, 1}, {2, 1}, "Y"},
      {"column mode, input method, Shift+Right", "abc", {1, 1}, smColumn, "日", true, ecSelRight, {3, 1},
       {4, 1}, "a"},
  };
  for (const TypedThenSelect &c : cases) {
    SCOPED_TRACE(c.Name);
    Editor ed({""});
    ed.e.SetText(S(c.Text));
    ed.e.SetSelectionMode(c.Mode);
    ed.At(c.Caret.Char, c.Caret.Line);
    const std::string input = S(c.Input);
    if (c.Ime)
      ed.Cmd(ecImeStr, 0, const_cast<char *>(input.c_str()));
    else
      ed.Type(input);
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
