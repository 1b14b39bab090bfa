// Undo and redo against random editing: after every single command, one undo must give
// back exactly the text and caret from before it and one redo the text after it. The
// commands run in the three selection modes, in insert and overwrite mode, over lines
// with tabs and double-byte characters, from random carets and blocks. Sessions of moves,
// selections, clipboard use and edits in a row, in each selection mode with word wrap off
// and switched on and off, over short lines and lines of thousands of bytes, check besides
// that no step splits a character, leaves the caret or a block end on a second byte or
// raises, that chains of undos and redos give the text back, and that undoing a whole
// session gives back the text it started from. Sessions at the default undo limit over long
// texts, with drags, check that an undo never gives back a text the session did not have.
// The faults such sessions found are kept as one table of their shortest sessions.
#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <random>
#include <sstream>
#include <unordered_set>

#include "components/editor/QmEdit.h"
#include "components/editor/QmHighlighterSQL.h"
#include "QmEdit_testutil.h"

namespace {

using namespace qmedit_test;

// A position on a character boundary of its line, up to three columns past the end.
TBufferPos RandomPos(Rng &r, const TCustomQmEdit &e) {
  const int count = std::max(1, e.Lines().Count());
  const int y = r.Int(1, count);
  const std::string line = e.Lines().Get(y - 1);
  std::vector<int> stops;
  for (std::size_t i = 0; i <= line.size(); i = cp932::NextChar(line, i)) {
    stops.push_back(static_cast<int>(i) + 1);
    if (i == line.size()) break;
  }
  const int extra = r.Int(0, 3);
  if (extra > 0 && r.Chance(30)) return {static_cast<int>(line.size()) + 1 + extra, y};
  return {r.Pick(stops), y};
}

const char *const Starts[] = {
    "select a, b\tfrom t",
    "\twhere x = 1",
    "  and 名前 = 'アソ'",
    "表\t示 ｓｅｌｅｃｔ",
    "",
    "order by a",
};

const TQmEditorCommand Commands[] = {
    ecChar, ecChar, ecChar, ecImeStr, ecDeleteLastChar, ecDeleteChar, ecDeleteWord, ecDeleteLastWord,
    ecDeleteBOL, ecDeleteEOL, ecDeleteLine, ecLineBreak, ecInsertLine, ecTab, ecShiftTab,
    ecBlockIndent, ecBlockUnindent, ecUpperCase, ecLowerCase, ecToggleCase, ecTitleCase,
    ecUpperCaseBlock, ecLowerCaseBlock, ecToggleCaseBlock, ecCut, ecPaste,
};

const char *const ImeStrings[] = {"表名", "ア", "ｓ", "ソ\\"};

// The last undo items, for a failure message.
std::string LastItems(const TQmEditUndoList &list) {
  std::ostringstream o;
  for (int i = std::max(0, list.ItemCount() - 6); i < list.ItemCount(); ++i) {
    const TQmEditUndoItem *it = list.Items(i);
    o << int(it->Reason) << " (" << it->StartPoint.Char << "," << it->StartPoint.Line << ")-(" << it->EndPoint.Char
      << "," << it->EndPoint.Line << ") seq " << it->SequenceNo << " mode " << int(it->SelMode) << " '"
      << Describe(it->Text) << "'\n";
  }
  return o.str();
}

void RunSeed(unsigned seed, int steps) {
  Rng r(seed);
  TQmEditorOptions options = QM_DEFAULT_OPTIONS;
  if (r.Chance(50)) options &= ~OptionBit(eoTabsToSpaces);
  if (r.Chance(30)) options &= ~OptionBit(eoAutoIndent);
  if (r.Chance(30)) options &= ~OptionBit(eoSmartTabs);
  if (r.Chance(30)) options &= ~OptionBit(eoGroupUndo);
  if (r.Chance(30)) options |= OptionBit(eoTabIndent);
  Editor ed({Starts[0], Starts[1], Starts[2], Starts[3], Starts[4], Starts[5]}, options);
  std::string log;
  for (int step = 0; step < steps; ++step) {
    // Where the command runs: a caret, maybe a block in one of the three modes.
    const TQmSelectionMode mode = r.Pick<TQmSelectionMode>({smNormal, smNormal, smLine, smColumn});
    ed.e.SetSelectionMode(mode);
    ed.e.SetInsertMode(r.Chance(80));
    const TBufferPos caret = RandomPos(r, ed.e);
    if (r.Chance(50)) {
      // Block ends stay within their lines (a block reaching past the end of a line comes
      // back padded with blanks when its deletion is undone).
      TBufferPos other = RandomPos(r, ed.e);
      other.Char = std::min(other.Char, static_cast<int>(ed.e.Lines().Get(other.Line - 1).size()) + 1);
      const TBufferPos here = {std::min(caret.Char, static_cast<int>(ed.e.Lines().Get(caret.Line - 1).size()) + 1), caret.Line};
      ed.e.SetCaretAndSelection(here, other, here);
      // A block end is held to its line, the caret may stand past it: a selection made
      // with the keys has the caret at its end.
      ed.e.SetCaretAndSelection(ed.e.BlockEnd(), ed.e.BlockBegin(), ed.e.BlockEnd());
    } else {
      ed.e.SetCaretXY(caret);
    }
    const TQmEditorCommand command = r.Pick(Commands);
    if (command == ecPaste) {
      // Something copied from this editor (in its mode) or plain text from elsewhere.
      if (r.Chance(50) && ed.e.HasSelection()) {
        ed.e.CopyToClipboard();
        if (r.Chance(50)) ed.e.SetCaretXY(RandomPos(r, ed.e));
      } else {
        QGuiApplication::clipboard()->setText(QString::fromUtf8(r.Chance(50) ? "x\ny名" : "pasted"));
      }
    }
    // Every command is its own undo step, as if the caret had moved in between.
    if (ed.e.UndoList().HasItems()) ed.e.UndoList().AppendGroupBreak();
    const std::string before = ed.Text();
    const TBufferPos caretBefore = ed.e.CaretXY();
    const bool pastEnd = caretBefore.Char > static_cast<int>(ed.e.LineText().size()) + 1;
    const bool hadSelection = ed.e.HasSelection();
    const bool backward = hadSelection && !(ed.e.BlockStart() == ed.e.BlockBegin());
    const int items = ed.e.UndoList().ItemCount();
    const TQmEditUndoItem *last = ed.e.UndoList().LastItem();
    std::string ime;
    char ch = 0;
    if (command == ecChar) ch = r.Pick<char>({'a', 'Z', ' ', '('});
    if (command == ecImeStr) ime = S(r.Pick(ImeStrings));
    ed.Cmd(command, ch, command == ecImeStr ? ime.data() : nullptr);
    std::ostringstream what;
    what << "seed " << seed << " step " << step << " command " << command << " mode " << int(mode)
         << " insert " << ed.e.InsertMode() << " caret (" << caretBefore.Char << "," << caretBefore.Line << ")";
    log += what.str() + "\n";
    const std::string after = ed.Text();
    const bool recorded = ed.e.UndoList().ItemCount() != items || ed.e.UndoList().LastItem() != last;
    if (!recorded || ed.e.UndoList().LastReason() == urGroupBreak) {
      ASSERT_EQ(after, before) << what.str() << ": a change without an undo item";
      continue;
    }
    const std::string recordedItems = LastItems(ed.e.UndoList());
    ed.e.Undo();
    ASSERT_EQ(Describe(ed.Text()), Describe(before)) << what.str() << "\n" << recordedItems << log;
    // The caret comes back where it stood, except where undo puts it elsewhere by design:
    // at the end of a line it had stood past (the padding goes), at the far end of a
    // block deleted backwards, at the start of a deleted line or of lines pasted whole,
    // and at the first line of a block indent or unindent.
    const bool blockIndent = hadSelection && command >= ecBlockIndent && command <= ecShiftTab;
    const bool caretChecked = !pastEnd && !(backward && (command == ecDeleteLastChar || command == ecDeleteChar)) &&
                              command != ecDeleteLine && !(command == ecPaste && mode == smLine) && !blockIndent;
    if (caretChecked) {
      ASSERT_EQ(ed.e.CaretXY(), caretBefore) << what.str() << "\n" << recordedItems;
    }
    ed.e.Redo();
    ASSERT_EQ(Describe(ed.Text()), Describe(after)) << what.str() << "\n" << recordedItems << log;
  }
}

TEST(QmEditUndoRandom, EveryCommandUndoesAndRedoesExactly) {
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    RunSeed(seed, 40);
    if (HasFatalFailure()) return;
  }
}

// ---- sessions: moves, selections and edits in a row ---------------------------------------

// One step of a session: a command, typed input-method text, plain text put on the clipboard,
// a click, select-all with a copy, undo, redo, a chain of undos and as many redos, undoing and
// redoing everything, word wrap switched, the selection dragged, select-all and a command, the
// selection replaced (after select-all when Count is 1), the whole text replaced as one step, a
// run of typing, or the undo limit set to its default.
enum class OpKind {
  Cmd, Ime, Clip, Click, SelectAll, Undo, Redo, UndoChain, Full, Wrap, Drag, AllThen, Replace, ReplaceWhole,
  Type, Limit
};

struct Op {
  OpKind Kind = OpKind::Cmd;
  TQmEditorCommand Command = ecNone;
  char Char = 0;
  std::string Text;  // CP932: the input-method text or the clipboard's
  TBufferPos At{1, 1};
  int Count = 0;     // undos in a chain; 1 turns word wrap on, 0 off
  // A group break goes before the step (as a caret move would put one), so that a change is
  // its own undo step.
  bool Break = true;
  // After the step (when it has its break), one undo must give back the text before it and
  // one redo the text after.
  bool RoundTrip = false;
  // The text after the step and what the clipboard holds then (UTF-8 here; empty optional:
  // not checked).
  std::optional<std::string> Want, WantClip;
  // Whether Undo is enabled after the step (not checked when empty).
  std::optional<bool> WantUndo;

  Op Joined() const {
    Op o = *this;
    o.Break = false;
    return o;
  }
  Op Checked() const {
    Op o = *this;
    o.RoundTrip = true;
    return o;
  }
  Op Gives(const std::string &utf8) const {
    Op o = *this;
    o.Want = utf8;
    return o;
  }
  Op Copies(const std::string &utf8) const {
    Op o = *this;
    o.WantClip = utf8;
    return o;
  }
  Op Undoable(bool can) const {
    Op o = *this;
    o.WantUndo = can;
    return o;
  }
};

Op Make(OpKind kind) {
  Op o;
  o.Kind = kind;
  return o;
}
Op Cmd(TQmEditorCommand c, char ch = 0) {
  Op o = Make(OpKind::Cmd);
  o.Command = c;
  o.Char = ch;
  return o;
}
Op Ime(const std::string &text) {
  Op o = Make(OpKind::Ime);
  o.Command = ecImeStr;
  o.Text = text;
  return o;
}
Op Clip(const std::string &text) {
  Op o = Make(OpKind::Clip);
  o.Text = text;
  return o;
}
Op Click(int x, int y) {
  Op o = Make(OpKind::Click);
  o.At = {x, y};
  return o;
}
Op SelectAllAndCopy() { return Make(OpKind::SelectAll); }
Op UndoOp() { return Make(OpKind::Undo); }
Op RedoOp() { return Make(OpKind::Redo); }
Op UndoChain(int n) {
  Op o = Make(OpKind::UndoChain);
  o.Count = n;
  return o;
}
Op FullUndoRedo() { return Make(OpKind::Full); }
Op Wrap(bool on) {
  Op o = Make(OpKind::Wrap);
  o.Count = on ? 1 : 0;
  return o;
}
// Everything selected, then a command on it: over a long text a step larger than the undo
// limit.
Op AllThen(TQmEditorCommand c, char ch = 0) {
  Op o = Cmd(c, ch);
  o.Kind = OpKind::AllThen;
  return o;
}
// The selection dragged within the editor and dropped at (x, y), copied when Copy is set.
Op Drag(int x, int y, bool copy) {
  Op o = Make(OpKind::Drag);
  o.At = {x, y};
  o.Count = copy ? 1 : 0;
  return o;
}
// The selection (after select-all, with SelectAll) replaced with CP932 text, as the SQL pane
// puts its fragments in.
Op Replace(const std::string &text, bool selectAll = false) {
  Op o = Make(OpKind::Replace);
  o.Text = text;
  o.Count = selectAll ? 1 : 0;
  return o;
}
// The whole text replaced as one step; with no text, the SQL pane's "clear everything".
Op ReplaceWhole(const std::string &text) {
  Op o = Make(OpKind::ReplaceWhole);
  o.Text = text;
  return o;
}
// Single-byte characters typed one after the other, each a key of its own with nothing in
// between: with grouped undo, one step.
Op Type(const std::string &text) {
  Op o = Make(OpKind::Type);
  o.Text = text;
  return o;
}
Op AtDefaultLimit() { return Make(OpKind::Limit); }

const TQmEditorCommand Moves[] = {ecLeft,      ecRight,   ecUp,       ecDown,       ecWordLeft,    ecWordRight,
                                  ecLineStart, ecLineEnd, ecPageUp,   ecPageDown,   ecPageTop,     ecPageBottom,
                                  ecEditorTop, ecEditorBottom};

bool IsPlainMove(TQmEditorCommand c) {
  for (TQmEditorCommand m : Moves)
    if (c == m) return true;
  return false;
}

// An editor as the SQL pane has it (highlighter, size, shown) and the steps run on it. After
// every step the lines are valid CP932, the caret and the block ends stand on character
// boundaries, a plain move leaves no selection, and an undo step or a chain of them leaves the
// caret on a boundary too; no step raises. The log names the steps, for a failure message.
class Session {
 public:
  Session(const std::vector<std::string> &lines, TQmEditorOptions options, bool wrap) {
    e.resize(500, 320);
    e.SetOptions(options);
    e.SetHighlighter(&syn);
    e.SetMaxUndo(1000000);
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    e.SetText(text);
    e.SetWordWrap(wrap);
    e.show();
    start = e.GetText();
  }

  void Run(const Op &op) {
    const std::string before = e.GetText();
    std::ostringstream what;
    what << "step " << steps++ << " kind " << int(op.Kind) << " command " << op.Command << " '"
         << Describe(op.Text.substr(0, 40)) << "' at (" << op.At.Char << "," << op.At.Line << ") count "
         << op.Count << (op.Break ? "" : " joined") << " | mode " << int(e.SelectionMode()) << " wrap "
         << e.WordWrap() << " caret (" << e.CaretX() << "," << e.CaretY() << ")";
    log += what.str() + "\n";
    if (log.size() > 4000 && !std::getenv("QM_EDIT_SEED")) log.erase(0, log.size() - 4000);
    if (op.Break && e.UndoList().HasItems()) e.UndoList().AppendGroupBreak();
    try {
      Execute(op);
    } catch (const std::exception &x) {
      FAIL() << "raised " << x.what() << "\n" << log;
    }
    if (::testing::Test::HasFatalFailure()) return;
    CheckLines("");
    if (::testing::Test::HasFatalFailure()) return;
    const bool replayed = op.Kind == OpKind::Undo || op.Kind == OpKind::Redo || op.Kind == OpKind::UndoChain ||
                          op.Kind == OpKind::Full;
    NoteText(replayed, "");
    if (::testing::Test::HasFatalFailure()) return;
    if (op.Want) {
      ASSERT_EQ(Describe(e.GetText()), Describe(S(op.Want->c_str()))) << "the text after the step\n" << log;
    }
    if (op.WantClip) {
      const std::string clip = cp932::FromUtf8(QGuiApplication::clipboard()->text().toStdString());
      ASSERT_EQ(Describe(clip), Describe(S(op.WantClip->c_str()))) << "the clipboard after the step\n" << log;
    }
    if (op.WantUndo) {
      ASSERT_EQ(e.CanUndo(), *op.WantUndo) << "Undo enabled after the step\n" << log;
    }
    if (op.Kind == OpKind::Cmd && IsPlainMove(op.Command)) {
      ASSERT_FALSE(e.HasSelection()) << "a plain move left a selection\n" << log;
    }
    const std::string after = e.GetText();
    // A step joined to the one before it undoes with it.
    if (!op.RoundTrip || !op.Break || after == before) return;
    e.Undo();
    ASSERT_EQ(Describe(e.GetText()), Describe(before)) << "undo\n" << log;
    CheckLines("after undo ");
    if (::testing::Test::HasFatalFailure()) return;
    NoteText(true, "after undo ");
    if (::testing::Test::HasFatalFailure()) return;
    e.Redo();
    ASSERT_EQ(Describe(e.GetText()), Describe(after)) << "redo\n" << log;
    CheckLines("after redo ");
    if (::testing::Test::HasFatalFailure()) return;
    NoteText(true, "after redo ");
  }

  // The undo limit at its default, as the SQL pane has it.
  void AtDefaultLimit() {
    e.SetMaxUndo(1024);
    limited = true;
    texts.insert(std::hash<std::string>()(e.GetText()));
  }

  // Undoing everything gives back the text the session started from, redoing everything the
  // text it ended with (steps undone last are redone first: they belong to the end). Where
  // the undo limit dropped steps, undoing everything gives back a text the session had.
  void UndoAndRedoAll() {
    while (e.CanRedo()) e.Redo();
    const std::string end = e.GetText();
    while (e.CanUndo()) {
      e.Undo();
      CheckLines("in undoing everything ");
      NoteText(true, "in undoing everything ");
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (limited && dropped) return;
    ASSERT_EQ(Describe(e.GetText()), Describe(start)) << "after undoing everything\n" << log;
    while (e.CanRedo()) {
      e.Redo();
      CheckLines("in redoing everything ");
      if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_EQ(Describe(e.GetText()), Describe(end)) << "after redoing everything\n" << log;
  }

  TQmEdit e;
  std::string log;
  // At the undo limit: every text an undo or a redo gives back is one the session had (a
  // step is never taken back in part), and the steps dropped are noted.
  bool limited = false;

 private:
  void Execute(const Op &op) {
    switch (op.Kind) {
      case OpKind::Cmd:
        e.CommandProcessor(op.Command, op.Char, nullptr);
        break;
      case OpKind::Ime: {
        std::string text = op.Text;  // NUL-terminated for the command
        e.CommandProcessor(ecImeStr, 0, text.data());
        break;
      }
      case OpKind::Clip:
        QGuiApplication::clipboard()->setText(QString::fromStdString(cp932::ToUtf8(op.Text)));
        break;
      case OpKind::Click: {
        // A click lands on a line there is, at the start of a character.
        TBufferPos p{op.At.Char, std::min(op.At.Line, std::max(1, e.Lines().Count()))};
        while (p.Char > 1 && !OnBoundary(e, p)) --p.Char;
        e.SetCaretXY(p);
        break;
      }
      case OpKind::SelectAll:
        e.CommandProcessor(ecSelectAll, 0, nullptr);
        e.CommandProcessor(ecCopy, 0, nullptr);
        break;
      case OpKind::Undo:
        e.Undo();
        break;
      case OpKind::Redo:
        e.Redo();
        break;
      case OpKind::UndoChain: {
        const std::string before = e.GetText();
        int n = 0;
        for (; n < op.Count && e.CanUndo(); ++n) {
          e.Undo();
          CheckLines("in an undo chain ");
          NoteText(true, "in an undo chain ");
          if (::testing::Test::HasFatalFailure()) return;
        }
        for (int i = 0; i < n; ++i) e.Redo();
        ASSERT_EQ(Describe(e.GetText()), Describe(before)) << n << " undos and redos\n" << log;
        break;
      }
      case OpKind::Full:
        UndoAndRedoAll();
        break;
      case OpKind::Wrap:
        e.SetWordWrap(op.Count != 0);
        break;
      case OpKind::AllThen:
        e.CommandProcessor(ecSelectAll, 0, nullptr);
        e.CommandProcessor(op.Command, op.Char, nullptr);
        break;
      case OpKind::Drag: {
        if (!e.HasSelection()) break;
        const QPoint p = e.RowColumnToPixels(e.BufferToDisplayPos(op.At));
        e.DropText(&e, p.x() + 1, p.y() + e.LineHeight() / 2, op.Count != 0, false);
        break;
      }
      case OpKind::Replace:
        if (op.Count == 1) e.CommandProcessor(ecSelectAll, 0, nullptr);
        e.ReplaceSelection(op.Text);
        break;
      case OpKind::ReplaceWhole:
        e.ReplaceText(op.Text);
        break;
      case OpKind::Type:
        for (char c : op.Text) e.CommandProcessor(ecChar, c, nullptr);
        break;
      case OpKind::Limit:
        AtDefaultLimit();
        break;
    }
    e.viewport()->repaint();
  }

  // After any step that is no undo or redo the text is one the session had; after an undo or
  // a redo it must be one already.
  void NoteText(bool replayed, const char *when) {
    if (!limited) return;
    if (e.UndoList().ItemsDropped() || e.RedoList().ItemsDropped()) dropped = true;
    const std::size_t h = std::hash<std::string>()(e.GetText());
    if (!replayed) {
      texts.insert(h);
      return;
    }
    ASSERT_TRUE(texts.count(h)) << when << "a text the session never had\n" << log;
  }

  void CheckLines(const char *when) {
    for (int l = 0; l < e.Lines().Count(); ++l)
      ASSERT_TRUE(ValidCp932(e.Lines().Get(l)))
          << when << "line " << l + 1 << " '" << Describe(e.Lines().Get(l).substr(0, 80)) << "'\n" << log;
    for (const TBufferPos &p : {e.CaretXY(), e.BlockBegin(), e.BlockEnd()})
      ASSERT_TRUE(OnBoundary(e, p)) << when << "(" << p.Char << "," << p.Line << ") on '"
                                    << Describe(e.Lines().Get(p.Line - 1).substr(0, 80)) << "'\n" << log;
  }

  TQmSQLSyn syn;
  std::string start;
  int steps = 0;
  std::unordered_set<std::size_t> texts;
  bool dropped = false;
};

// Pieces of lines: ASCII, tabs and half-width kana, and double-byte characters whose second
// byte is "\" or "|" (表 ソ ＼ ｜) or has a lead byte's value (＝ 日).
const char *const Pieces[] = {"select", " ", "a", "_b", "'", "(", ",", "\t", "ｱｶﾞ", "表", "ソ", "＼", "｜",
                              "＝", "日", "ー", "能"};
const char *const PlainClips[] = {"", "x", "表ソ", "a\r\n\r\n", "\r\n日", "p\nq\tｱ\n", "＝\r\nー\r\n能"};

std::string RandomLine(Rng &r, int minBytes, int maxBytes) {
  const std::size_t want = static_cast<std::size_t>(r.Int(minBytes, maxBytes));
  std::string line;
  while (line.size() < want) line += S(r.Pick(Pieces));
  return line;
}

// Text for the clipboard: a few lines, now and then long ones, with the three kinds of line end.
std::string RandomClip(Rng &r) {
  if (r.Chance(50)) return S(r.Pick(PlainClips));
  std::string text;
  const bool long_ = r.Chance(20);
  for (int n = r.Int(1, 4); n > 0; --n) {
    text += long_ ? RandomLine(r, 200, 3000) : RandomLine(r, 0, 10);
    if (n > 1) text += r.Pick({"\r\n", "\n", "\r"});
  }
  if (r.Chance(25)) text += "\r\n";
  return text;
}

struct SessionSetup {
  TQmSelectionMode Mode;  // the mode the session starts in and mostly goes back to
  bool ToggleWrap;        // word wrap switched on and off during the session; else off
  bool LongLines;         // lines of 1,000 to 5,000 bytes among the short ones
  // The undo limit at its default over a text of more lines than it holds items, so that a
  // block indent, a column paste or a drag of all of it, or (with grouped undo) a run of
  // typing, is a step larger than the limit; and the selection dragged within the editor now
  // and then.
  bool LimitAndDrags = false;
  // Word wrap on from the start (else on for half the sessions that switch it, off for the rest).
  bool WrapOn = false;
};

// One session from seed: random steps in the setup's mode, with edits checked to undo and
// redo exactly as they go, chains of undos, and at the end undoing and redoing everything.
void RunSession(unsigned seed, int steps, const SessionSetup &setup) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  Rng r(seed);
  TQmEditorOptions options = QM_DEFAULT_OPTIONS;
  if (r.Chance(50)) {
    for (TQmEditorOption o : {eoAutoIndent, eoEnhanceHomeKey, eoGroupUndo, eoKeepCaretX, eoScrollPastEol,
                              eoSmartTabDelete, eoSmartTabs, eoTabIndent, eoTabsToSpaces, eoTrimTrailingSpaces})
      if (r.Chance(50)) options ^= OptionBit(o);
  }
  std::vector<std::string> lines;
  for (int n = r.Int(1, 12); n > 0; --n) lines.push_back(RandomLine(r, 0, r.Chance(25) ? 0 : 40));
  if (setup.LimitAndDrags)
    for (int n = r.Int(1030, 1150); n > 0; --n) lines.push_back(RandomLine(r, 0, r.Chance(25) ? 0 : 8));
  if (setup.LongLines)
    for (int n = r.Int(1, 2); n > 0; --n)
      lines.insert(lines.begin() + r.Int(0, static_cast<int>(lines.size())), RandomLine(r, 1000, 5000));
  Session s(lines, options, setup.WrapOn || (setup.ToggleWrap && r.Chance(50)));
  if (setup.LimitAndDrags) s.AtDefaultLimit();
  // The clipboard outlives a session: each starts from its own, so that a seed replays alone.
  QGuiApplication::clipboard()->setText(QString::fromStdString(cp932::ToUtf8(RandomClip(r))));
  s.e.SetSelectionMode(setup.Mode);
  s.e.SetInsertMode(r.Chance(80));
  s.log = "seed " + std::to_string(seed) + "\n";
  const TQmEditorCommand modes[] = {ecNormalSelect, ecColumnSelect, ecLineSelect};
  for (int step = 0; step < steps; ++step) {
    Op op;
    const int kind = r.Int(1, 100);
    if (kind <= 25) {
      const TQmEditorCommand move = r.Pick(Moves);
      op = Cmd(r.Chance(50) ? move : static_cast<TQmEditorCommand>(move + ecSelection));
    } else if (kind <= 28) {
      // Back to the session's mode most of the time.
      op = Cmd(r.Chance(60) ? modes[setup.Mode == smNormal ? 0 : setup.Mode == smColumn ? 1 : 2] : r.Pick(modes));
    } else if (kind <= 30) {
      op = Cmd(ecToggleMode);
    } else if (kind <= 33) {
      const TBufferPos p = RandomPos(r, s.e);
      op = Click(p.Char, p.Line);
    } else if (kind <= 36) {
      op = SelectAllAndCopy();
    } else if (kind <= 39) {
      op = Cmd(ecCopy);
    } else if (kind <= 41) {
      op = Clip(RandomClip(r));
    } else if (kind <= 46) {
      op = r.Chance(60) ? UndoOp() : RedoOp();
    } else if (kind <= 47) {
      op = r.Chance(80) ? UndoChain(r.Int(2, 30)) : FullUndoRedo();
    } else if (kind <= 49 && setup.ToggleWrap) {
      op = Wrap(!s.e.WordWrap());
    } else if (kind == 91 && setup.LimitAndDrags && (options & OptionBit(eoGroupUndo)) &&
               !(options & OptionBit(eoTrimTrailingSpaces)) && !s.e.HasSelection() && s.e.InsertMode()) {
      // A run of typing, one undo step: typed over a selection, with trailing blanks trimmed
      // or at the end of a line in overwrite mode (each key then adds a blank first), it
      // undoes in parts.
      std::string run;
      for (int n = r.Int(1030, 1150); n > 0; --n) run += r.Pick<char>({'a', ' ', '|', '\\', '\xB1'});
      op = Type(run);
      op.RoundTrip = true;
    } else if (kind >= 92 && kind <= 94 && setup.LimitAndDrags) {
      op = AllThen(r.Pick({ecBlockIndent, ecBlockUnindent, ecPaste, ecUpperCaseBlock, ecDeleteLastChar, ecChar}), 'q');
      op.RoundTrip = true;
    } else if (kind >= 95 && setup.LimitAndDrags) {
      const TBufferPos p = RandomPos(r, s.e);
      op = Drag(p.Char, p.Line, r.Chance(30));
      op.RoundTrip = true;
    } else if (kind <= 52) {
      // The selection, after select-all or as it stands, or the whole text replaced, with
      // nothing or a clipboard's worth of text: the SQL pane's inserts and its clearing.
      const std::string text = r.Chance(30) ? std::string() : RandomClip(r);
      const int how = r.Int(1, 3);
      op = how == 3 ? ReplaceWhole(text) : Replace(text, how == 1);
      op.RoundTrip = true;
    } else {
      const TQmEditorCommand command = r.Pick(Commands);
      if (command == ecImeStr)
        op = Ime(S(r.Pick({"表", "ソ\\", "＝日", "ｱ", "a", "ー "})));
      else
        op = Cmd(command, command == ecChar ? r.Pick<char>({'a', ' ', '|', '\\', '\xB1'}) : '\0');
      op.RoundTrip = true;
    }
    if (r.Chance(10)) op.Break = false;
    s.Run(op);
    if (::testing::Test::HasFatalFailure()) return;
  }
  s.UndoAndRedoAll();
}

// Sessions per case: fewer under the sanitizers, where a step costs many times as much.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned SessionsPerCase = 100;
#else
constexpr unsigned SessionsPerCase = 250;
#endif

// QM_EDIT_SEED=N runs that seed alone, to replay a failure.
void RunSessions(unsigned firstSeed, unsigned count, int steps, const SessionSetup &setup) {
  if (const char *one = std::getenv("QM_EDIT_SEED")) {
    firstSeed = static_cast<unsigned>(std::strtoul(one, nullptr, 10));
    count = 1;
  }
  for (unsigned seed = firstSeed; seed < firstSeed + count; ++seed) {
    RunSession(seed, steps, setup);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(QmEditUndoRandom, SessionsWithoutWordWrapKeepCharactersWholeAndUndoToTheStart) {
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    RunSession(seed, 60, {Rng(seed).Pick({smNormal, smLine, smColumn}), false, false});
    if (HasFatalFailure()) return;
  }
}

// Each selection mode with word wrap off and switched during the session, over lines of a
// few thousand bytes as well as short ones.
struct ModeCase {
  const char *Name;
  SessionSetup Setup;
  unsigned FirstSeed;
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.Name; }

class QmEditUndoSessions : public ::testing::TestWithParam<ModeCase> {};

TEST_P(QmEditUndoSessions, UndoAndRedoGiveTheTextBack) {
  const ModeCase &c = GetParam();
  RunSessions(c.FirstSeed, SessionsPerCase, 80, c.Setup);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, QmEditUndoSessions,
    ::testing::Values(ModeCase{"NormalWrapOff", {smNormal, false, true}, 10001},
                      ModeCase{"NormalWrapToggled", {smNormal, true, true}, 20001},
                      ModeCase{"ColumnWrapOff", {smColumn, false, true}, 30001},
                      ModeCase{"ColumnWrapToggled", {smColumn, true, true}, 40001},
                      ModeCase{"LineWrapOff", {smLine, false, true}, 50001},
                      ModeCase{"LineWrapToggled", {smLine, true, true}, 60001}),
    [](const ::testing::TestParamInfo<ModeCase> &i) { return std::string(i.param.Name); });

// The same at the undo limit, over texts of more lines than it holds items, with drags.
INSTANTIATE_TEST_SUITE_P(
    LimitAndDrags, QmEditUndoSessions,
    ::testing::Values(ModeCase{"Normal", {smNormal, false, false, true}, 70001},
                      ModeCase{"Column", {smColumn, false, false, true}, 80001},
                      ModeCase{"LineWrapToggled", {smLine, true, false, true}, 90001},
                      ModeCase{"NormalWrapOn", {smNormal, false, false, true, true}, 100001}),
    [](const ::testing::TestParamInfo<ModeCase> &i) { return std::string(i.param.Name); });

// ---- faults found by random sessions, each as its shortest session -------------------------

// Text of about Bytes bytes per line, the lines joined with CR LF: the mixed pieces, from a
// fixed seed, stand in for the long random texts the sessions pasted.
std::string Filler(unsigned Seed, std::initializer_list<int> Bytes) {
  Rng r(Seed);
  std::string text;
  bool first = true;
  for (int n : Bytes) {
    if (!first) text += "\r\n";
    first = false;
    text += RandomLine(r, n, n);
  }
  return text;
}

// Characters typed as a query is, N of them.
std::string TypedRun(std::size_t n) {
  std::string run;
  while (run.size() < n) run += "select a, b from t where x = 1 ";
  return run.substr(0, n);
}

struct FixtureCase {
  const char *Name;
  std::vector<const char *> Lines;  // UTF-8 here, CP932 in the editor
  std::vector<Op> Steps;
};

// Each session runs with the SQL pane's options, word wrap off to begin with, and ends by
// undoing and redoing everything.
const std::vector<FixtureCase> &FixtureCases() {
  static const std::vector<FixtureCase> cases = {
      // A column paste of a whole copied text, undone, emptied the editor.
      {"ColumnPasteUndoKeepsTheTextBeforeIt",
       {"select a", "from t", ""},
       {SelectAllAndCopy(), Cmd(ecColumnSelect), Cmd(ecPaste).Checked()}},
      {"ColumnPasteOfEmptyLinesUndoes", {"", ""}, {SelectAllAndCopy(), Cmd(ecColumnSelect), Cmd(ecPaste).Checked()}},
      // Redo of a line-mode paste left the caret on the second byte of a character.
      {"LinePasteOverAllRedoLeavesTheCaretOnACharacter",
       {"表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表", ""},
       {Cmd(ecLineSelect), SelectAllAndCopy(), Cmd(ecPaste), UndoOp(), RedoOp(), Cmd(ecChar, 'Q')}},
      {"LinePasteRedoLeavesTheCaretOnACharacter",
       {""},
       {Clip(S("表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表\r\n")), Cmd(ecLineSelect),
        Cmd(ecPaste), UndoOp(), RedoOp(), Cmd(ecChar, 'Q')}},
      {"LongLinePasteRedoes", {""}, {Clip(Filler(7, {1821, 1695, 0})), Cmd(ecLineSelect), Cmd(ecPaste)}},
      {"LinePastesInARowRedo",
       {"", "", "", "|＝'作ソｚｱ|0日\\q｡(Z'ｱ_＼a|作e|l0*,アq 物", "", "'構,ァqq(Z農q＼"},
       {SelectAllAndCopy().Joined(), Cmd(ecLineSelect), Cmd(ecPaste).Joined(), Cmd(ecPaste).Checked(), Click(17, 8),
        Cmd(ecPaste).Checked(), Cmd(ecDown), Cmd(ecPaste).Checked(), Cmd(ecSelPageUp), Cmd(ecPageBottom),
        Cmd(ecSelRight), Cmd(ecPaste).Joined(), Cmd(ecSelLeft), Cmd(ecCopy), Cmd(ecPaste).Checked()}},
      // Column edits with word wrap on undid and redid to texts that were never there.
      {"WrappedColumnPasteOfLongLinesUndoes",
       {""},
       {Wrap(true), Clip(Filler(2, {2655, 1544, 1562, 2067})), Cmd(ecColumnSelect), Cmd(ecPaste).Checked()}},
      {"WrappedColumnPasteOverAllUndoes",
       {"eソ日物Z\t予ﾞ;(_0漢Zsq漢農字*物,日Z―'字 *\t*"},
       {Cmd(ecColumnSelect), SelectAllAndCopy(), Wrap(true), Cmd(ecPaste).Checked()}},
      {"WrappedColumnBackspaceRedoes",
       {"表(ｓ日日ﾞ\\0 ぁぁソs能予漢e|日ァ s｡ァ作ｱ_ぁ(｜l;s表'｜＼*"},
       {Cmd(ecLineEnd), Cmd(ecColumnSelect), Wrap(true), Cmd(ecSelEditorTop).Joined(), Cmd(ecDeleteLastChar),
        Wrap(false), UndoChain(78)}},
      {"WrappedColumnInputMethodTextUndoes",
       {"ａａ｡物 Ａ'_ぁe農 ァぁeぁ―ｓﾞ予ａl'*ﾞs表｡農_ ｡ﾞ  *ﾞ,_\\表a｜ぁ＼s_\t＝能＝\\ソ**00(Z能_ q'農ｓＡ日*｜"},
       {Wrap(true), Cmd(ecColumnSelect), Cmd(ecLineEnd), Cmd(ecWordLeft), Cmd(ecSelLeft), Ime(S("ソソl"))}},
      {"WrappedColumnPasteWithBlanksRedoes",
       {"", "", "", " 漢｡", "", ""},
       {SelectAllAndCopy(), Cmd(ecPaste), Wrap(true), Clip("\r\r\n" + Filler(5, {1000}) + "\r\n"),
        Click(11, 2).Joined(), Cmd(ecColumnSelect), Cmd(ecPaste).Joined()}},
      // Undo of a column paste after a column backspace raised "Invalid stringlist index 3".
      {"ColumnPasteAfterColumnBackspaceUndoes",
       {"", "", "", "薬"},
       {SelectAllAndCopy(), Cmd(ecSelLineStart), Cmd(ecColumnSelect), Cmd(ecSelLineEnd),
        Cmd(ecDeleteLastChar).Checked(), Cmd(ecPageUp), Cmd(ecSelPageDown), Cmd(ecPaste), UndoOp(), UndoOp(),
        UndoOp(), UndoOp()}},

      // ---- the selection mode an undo leaves, select-all and replacing the whole text ----
      // An undo gives the column block back in column mode; select-all after it still
      // selected in column mode, so "clear everything" found an empty column block, recorded
      // nothing and then deleted the whole text in normal mode, for good.
      {"ClearingAllAfterAColumnUndoIsUndone",
       {"SELECT 作物名, 農薬名", "FROM 適用表", "WHERE 作物名 = '稲';", ""},
       {Cmd(ecEditorTop), Cmd(ecColumnSelect), Cmd(ecSelDown), Cmd(ecSelRight), Cmd(ecSelRight),
        Cmd(ecChar, 'x').Gives("LECT 作物名, 農薬名\r\nxOM 適用表\r\nWHERE 作物名 = '稲';\r\n"), Cmd(ecNormalSelect),
        UndoOp().Gives("SELECT 作物名, 農薬名\r\nFROM 適用表\r\nWHERE 作物名 = '稲';\r\n"),
        Replace("", true).Gives(""),
        UndoOp().Gives("SELECT 作物名, 農薬名\r\nFROM 適用表\r\nWHERE 作物名 = '稲';\r\n"),
        RedoOp().Gives("")}},
      // With blanks on the last line the column block was not empty: only a strip went.
      {"ClearingAllAfterAColumnUndoTakesEverything",
       {"SELECT 作物名, 農薬名", "FROM 適用表", "   "},
       {Cmd(ecEditorTop), Cmd(ecColumnSelect), Cmd(ecSelDown), Cmd(ecSelRight), Cmd(ecSelRight), Cmd(ecChar, 'x'),
        Cmd(ecNormalSelect), UndoOp().Gives("SELECT 作物名, 農薬名\r\nFROM 適用表\r\n   "),
        Replace("", true).Gives(""), UndoOp().Gives("SELECT 作物名, 農薬名\r\nFROM 適用表\r\n   ")}},
      // Select-all and copy after that undo copied a column strip.
      {"SelectAllAfterAColumnUndoCopiesTheText",
       {"SELECT 作物名, 農薬名", "FROM 適用表", "WHERE 作物名 = '稲';", ""},
       {Cmd(ecEditorTop), Cmd(ecColumnSelect), Cmd(ecSelDown), Cmd(ecSelRight), Cmd(ecSelRight), Cmd(ecChar, 'x'),
        Cmd(ecNormalSelect), UndoOp(),
        SelectAllAndCopy().Copies("SELECT 作物名, 農薬名\r\nFROM 適用表\r\nWHERE 作物名 = '稲';\r\n")}},
      // The whole text replaced, whatever the selection mode, is one step of its own: it
      // neither joins the deletion before it nor the typing after it.
      {"ReplacingTheWholeTextIsOneStepInEveryMode",
       {"select a", "from t", ""},
       {Cmd(ecColumnSelect), Cmd(ecSelDown), Cmd(ecSelRight), Cmd(ecDeleteChar).Gives("elect a\r\nrom t\r\n"),
        ReplaceWhole("a").Joined().Gives("a"), Cmd(ecChar, 'q').Joined().Gives("qa"), UndoOp().Gives("a"),
        UndoOp().Gives("elect a\r\nrom t\r\n"), Cmd(ecLineSelect),
        ReplaceWhole(S("表\r\nソ")).Gives("表\r\nソ"), UndoOp().Gives("elect a\r\nrom t\r\n"),
        RedoOp().Gives("表\r\nソ")}},
      // Grouped undo joined the case change's last pieces to the paste after it and stopped
      // inside the case change, at a text that never was.
      {"GroupedUndoTakesWholeSteps",
       {"abc", "def"},
       {Cmd(ecColumnSelect), Cmd(ecSelectAll), Cmd(ecUpperCaseBlock).Gives("ABC\r\nDEF"),
        Replace("x").Joined().Gives("ABC\r\nDEFx"), UndoOp().Gives("abc\r\ndef"), RedoOp().Gives("ABC\r\nDEFx")}},

      // ---- blocks given back by an undo, steps beyond the undo limit, select-all by columns ----
      // The line an undo gives back is a block of whole lines while the user is in normal mode:
      // dragged onto the middle of a line it went in there, splitting the line.
      {"ALineBlockGivenBackIsDroppedAsWholeLines",
       {"AAA", "BBB", "CCC", "DDD"},
       {Cmd(ecLineSelect), Click(1, 2), Cmd(ecSelRight), Cmd(ecDeleteChar).Gives("AAA\r\nCCC\r\nDDD"),
        Cmd(ecNormalSelect), UndoOp().Gives("AAA\r\nBBB\r\nCCC\r\nDDD"),
        Drag(2, 4, false).Gives("AAA\r\nCCC\r\nBBB\r\nDDD"), UndoOp().Gives("AAA\r\nBBB\r\nCCC\r\nDDD"),
        RedoOp().Gives("AAA\r\nCCC\r\nBBB\r\nDDD")}},
      {"ALineBlockGivenBackIsCopiedAsWholeLines",
       {"AAA", "BBB", "CCC", "DDD"},
       {Cmd(ecLineSelect), Click(1, 2), Cmd(ecSelRight), Cmd(ecDeleteChar), Cmd(ecNormalSelect), UndoOp(),
        Drag(3, 4, true).Gives("AAA\r\nBBB\r\nCCC\r\nBBB\r\nDDD"),
        UndoOp().Gives("AAA\r\nBBB\r\nCCC\r\nDDD")}},
      // A run of typing is one step with grouped undo: the limit dropped its first keys one by
      // one, so the undo left the first 76 characters and the empty start was gone.
      {"ATypedRunLongerThanTheLimitUndoesWhole",
       {""},
       {Wrap(true), AtDefaultLimit(), Type(TypedRun(1100)).Gives(TypedRun(1100)), UndoOp().Gives(""),
        RedoOp().Gives(TypedRun(1100)), UndoOp().Gives("").Undoable(false)}},
      // A caret move puts a group break after such a step. Counted as a step of its own, it let
      // the limit drop the run before it and stayed alone at the bottom of the list: Undo
      // enabled, doing nothing. It goes with the step before it.
      {"ATypedRunLongerThanTheLimitUndoesAfterACaretMove",
       {""},
       {Wrap(true), AtDefaultLimit(), Type(TypedRun(1100)), Cmd(ecLeft).Undoable(true),
        UndoOp().Gives("").Undoable(false)}},
      // A column select-all ended at the end of the last line: after a final line break it had
      // no width and copied nothing. It spans the widest line, tabs expanded, also where that
      // is wider than the scroll width.
      {"ColumnSelectAllCopiesEveryLine",
       {"SELECT 作物名", "a\t\tb", "FROM 適用表", ""},
       {Clip("old"), Cmd(ecColumnSelect),
        SelectAllAndCopy().Copies("SELECT 作物名    \r\na\t\tb\r\nFROM 適用表      \r\n                 "),
        Cmd(ecDeleteChar).Gives("\r\n\r\n\r\n"), UndoOp().Gives("SELECT 作物名\r\na\t\tb\r\nFROM 適用表\r\n"),
        ReplaceWhole(std::string(2000, 'x') + "\r\n"),
        SelectAllAndCopy().Copies(std::string(2000, 'x') + "\r\n" + std::string(2000, ' '))}},
  };
  return cases;
}

void PrintTo(const FixtureCase &c, std::ostream *os) { *os << c.Name; }

class QmEditUndoFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(QmEditUndoFixtures, UndoAndRedoGiveTheTextBack) {
  const FixtureCase &c = GetParam();
  QGuiApplication::clipboard()->clear();
  std::vector<std::string> lines;
  for (const char *l : c.Lines) lines.push_back(S(l));
  Session s(lines, QM_DEFAULT_OPTIONS, false);
  for (const Op &op : c.Steps) {
    s.Run(op);
    if (HasFatalFailure()) return;
  }
  s.UndoAndRedoAll();
}

INSTANTIATE_TEST_SUITE_P(Sessions, QmEditUndoFixtures, ::testing::ValuesIn(FixtureCases()),
                         [](const ::testing::TestParamInfo<FixtureCase> &i) { return std::string(i.param.Name); });

}  // namespace
