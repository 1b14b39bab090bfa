/*
 * Builds the main window's SQL editor and drives it through plain QWidget pointers, so callers
 * never handle the editor's own types. Each function first casts the widget back to TQmEdit and
 * does nothing, or returns an empty or false value, when it is not one. CreateSQLEditor pairs the
 * editor with a SQLite highlighter, and ApplySQLEditorOptions then copies the settings onto both.
 * Whole-text changes go through ReplaceText, while inserts and menu commands go through
 * RunCommandGuarded. Query files are read through ReadQueryFile, which refuses text that would not
 * come back unchanged when saved as CP932.
 */
#include "ui/main_sqledit.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <cstdio>
#include <sstream>

#include "components/editor/QmEdit.h"
#include "components/editor/QmEditMiscProcs.h"
#include "components/editor/QmHighlighterSQL.h"
#include "engine/Exception.h"
#include "engine/options.h"
#include "platform/FileRead.h"
#include "platform/cp932.h"

using namespace cp932::literals;

QWidget *CreateSQLEditor(QWidget *Parent) {
  auto *ed = new TQmEdit(Parent);
  ed->setObjectName("SQLEditor");
  auto *h = new TQmSQLSyn();
  h->SetSQLDialect(sqlSQLite);
  ed->SetHighlighter(h);
  // The highlighter is created without a parent, so this connection is what frees it, once the
  // editor is destroyed.
  QObject::connect(ed, &QObject::destroyed, [h] { delete h; });
  return ed;
}

void ApplySQLEditorOptions(QWidget *Editor) {
  auto *ed = qobject_cast<TQmEdit *>(Editor);
  if (!ed) return;
  const TOptionData &o = *OptionData;
  TFont f;
  f.Assign(ed->Font());
  if (!o.SQLEditFont.Name.empty()) f.SetName(o.SQLEditFont.Name);
  // An empty name or a zero size keeps the editor's current value; a negative size is taken as its
  // absolute value, so -12 and 12 both give 12.
  if (o.SQLEditFont.Size != 0) f.SetSize(o.SQLEditFont.Size < 0 ? -o.SQLEditFont.Size : o.SQLEditFont.Size);
  ed->SetFont(f);
  ed->SetExtraLineSpacing(o.SQLEditorLineSpace);
  ed->Gutter().SetShowLineNumbers(o.SQLEditorLineNumber);
  ed->SetRightEdge(o.SQLEditorRightEdge);
  ed->SetWordWrap(o.SQLEditorWordwrap);
  ed->SetColor(ColorFromSettings(o.SQLEditColor));

  // Without a TQmSQLSyn highlighter, the editor settings above still apply and only the token
  // colours are skipped.
  auto *h = dynamic_cast<TQmSQLSyn *>(ed->Highlighter());
  if (!h) return;
  auto attr = [](TQmHighlighterAttributes *a, std::int32_t color, bool bold) {
    a->SetForeground(ColorFromSettings(color));
    // The style is replaced whole, so these attributes lose any italic or other bits, unlike the
    // comment attribute below.
    a->SetStyle(bold ? fsBold : TFontStyles(0));
  };
  attr(h->KeyAttri(), o.SQLKeywordColor, o.SQLKeywordBold);
  attr(h->FunctionAttri(), o.SQLFunctionColor, o.SQLFunctionBold);
  attr(h->DataTypeAttri(), o.SQLDatatypeColor, o.SQLDatatypeBold);
  attr(h->TableNameAttri(), o.SQLTableNameColor, o.SQLTableNameBold);
  attr(h->NumberAttri(), o.SQLNumberColor, o.SQLNumberBold);
  attr(h->StringAttri(), o.SQLStringColor, o.SQLStringBold);
  attr(h->PLSQLAttri(), o.SQLPLsqlColor, o.SQLPLsqlBold);
  attr(h->IdentifierAttri(), o.SQLIdentifierColor, o.SQLIdentifierBold);
  attr(h->SQLPlusAttri(), o.SQLPlusColor, o.SQLPlusBold);
  attr(h->PragmasAttri(), o.SQLPragmasColor, o.SQLPragmasBold);
  // The comment keeps its other style bits; bold and italic follow their settings.
  TQmHighlighterAttributes *c = h->CommentAttri();
  c->SetForeground(ColorFromSettings(o.SQLCommentColor));
  TFontStyles st = c->Style();
  // For example, an italic comment with SQLCommentBold on and SQLCommentItalic off ends as bold
  // only.
  st = o.SQLCommentBold ? TFontStyles(st | fsBold) : TFontStyles(st & ~fsBold);
  st = o.SQLCommentItalic ? TFontStyles(st | fsItalic) : TFontStyles(st & ~fsItalic);
  c->SetStyle(st);
}

void SQLEditorTargets(QWidget *Editor, TCustomQmEdit *&Edit, TQmSQLSyn *&Highlighter) {
  auto *ed = qobject_cast<TQmEdit *>(Editor);
  Edit = ed;
  // Both out-parameters are always written; Highlighter is null when Edit is null or its
  // highlighter is not a TQmSQLSyn.
  Highlighter = ed ? dynamic_cast<TQmSQLSyn *>(ed->Highlighter()) : nullptr;
}

std::string SQLEditorText(QWidget *Editor) {
  auto *ed = qobject_cast<TQmEdit *>(Editor);
  return ed ? ed->GetText() : std::string();
}

void SetSQLEditorText(QWidget *Editor, const std::string &Text) {
  auto *ed = qobject_cast<TQmEdit *>(Editor);
  if (!ed) return;
  // One undo step, so that one undo gives the text it replaced back.
  ed->ReplaceText(Text);
  // A text put in whole changes the editor as typing does.
  ed->OnChange(ed);
}

void SQLEditorInsert(QWidget *Editor, const std::string &Text) {
  if (auto *ed = qobject_cast<TQmEdit *>(Editor)) ed->RunCommandGuarded([ed, &Text] { ed->ReplaceSelection(Text); });
}

bool SQLEditorHasSelection(QWidget *Editor) {
  auto *ed = qobject_cast<TQmEdit *>(Editor);
  return ed && ed->HasSelection();
}

void SetSQLEditorEvents(QWidget *Editor, std::function<void()> OnChange, std::function<void()> OnSelection) {
  auto *ed = qobject_cast<TQmEdit *>(Editor);
  if (!ed) return;
  // Empty std::function values may be passed and then do nothing; this handler is also the one
  // SetSQLEditorText calls directly.
  ed->OnChange = [OnChange](TObject *) {
    if (OnChange) OnChange();
  };
  ed->OnStatusChange = [OnSelection](TObject *, TQmStatusChanges Changes) {
    // Other status changes, such as a caret move that leaves the selection as it was, do not call
    // OnSelection.
    if ((Changes & scSelection) && OnSelection) OnSelection();
  };
}

void SaveSQLEditorLines(QWidget *Editor, const std::string &FileName) {
  if (auto *ed = qobject_cast<TQmEdit *>(Editor)) ed->Lines().SaveToFile(FileName);
}

// A query file as program text: CP932 as the program writes it, or UTF-8 as other editors
// on this system write it. A character CP932 cannot hold, or a byte that is no UTF-8 after
// the UTF-8 mark, would become "?" and be written back so over the user's file, so such a
// file is refused, naming the character or the line.
std::string ReadQueryFile(const std::string &FileName) {
  const cp932::FileText file = cp932::DecodeFileText(ReadFileBytes(FileName));
  // The UTF-8 fault is checked first, so a file with both faults reports the bad UTF-8 line; zero
  // means no fault.
  if (file.NotUtf8Line)
    throw EConvertError("ファイルは UTF-8 の BOM で始まっていますが、"_sj + std::to_string(file.NotUtf8Line) +
                        " 行目に UTF-8 として読めない文字があります"_sj);
  if (file.Unmapped) {
    char code[16];
    // The code point is printed with at least four hex digits, e.g. 0x20AC gives "U+20AC" and
    // 0x1F600 gives "U+1F600".
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(file.Unmapped));
    throw EConvertError(std::to_string(file.UnmappedLine) + " 行目の文字 "_sj + code +
                        " はシフトJIS (CP932) で表せません"_sj);
  }
  return file.Text;
}

void LoadSQLEditorLines(QWidget *Editor, const std::string &FileName) {
  auto *ed = qobject_cast<TQmEdit *>(Editor);
  if (!ed) return;
  TQmEditStringList file;
  // The file is read and decoded before the editor is touched, so an exception from ReadQueryFile
  // leaves the editor's text and line ends unchanged.
  std::istringstream stream(ReadQueryFile(FileName));
  file.LoadFromStream(stream);
  // The file's text replaces the editor's as one undo step; saving keeps the file's line ends.
  ed->ReplaceText(file.GetText());
  ed->Lines().SetLineEndKind(file.LineEndKind());
}

namespace {

void RunSQLEditorCommand(TQmEdit *ed, int Command) {
  switch (Command) {
    // Unknown command numbers fall to the default and do nothing.
    case 0: ed->Undo(); break;
    case 1: ed->Redo(); break;
    case 2: ed->CopyToClipboard(); break;
    case 3: ed->CutToClipboard(); break;
    case 4: ed->PasteFromClipboard(); break;
    case 5: ed->SelectAll(); break;
    case 6:
      // Delete all is an empty ReplaceText, so a single undo brings the text back.
      ed->ReplaceText(std::string());
      break;
    default: break;
  }
}

}  // namespace

void SQLEditorCommand(QWidget *Editor, int Command) {
  auto *ed = qobject_cast<TQmEdit *>(Editor);
  if (ed) ed->RunCommandGuarded([ed, Command] { RunSQLEditorCommand(ed, Command); });
}

bool SQLEditorBindsKey(QWidget *Editor, const QKeySequence &Keys) {
  auto *ed = qobject_cast<TQmEdit *>(Editor);
  if (!ed || Keys.isEmpty()) return false;
  // Only the first chord of a multi-chord sequence is checked.
  const QKeyCombination keys = Keys[0];
  const TQmKey k = QmTranslateKeyEvent(QKeyEvent(QEvent::KeyPress, keys.key(), keys.keyboardModifiers()));
  // A key that translates to 0 counts as unbound without searching the bindings.
  return k.Key != 0 && ed->Keystrokes().IndexOfKey(k.Key, k.Shift) >= 0;
}

void AddSQLTableNames(QWidget *Editor, const std::vector<std::string> &Names) {
  auto *ed = qobject_cast<TQmEdit *>(Editor);
  auto *h = ed ? dynamic_cast<TQmSQLSyn *>(ed->Highlighter()) : nullptr;
  if (!h) return;
  // Names are appended to the current list without a duplicate check, so adding the same name
  // twice stores it twice.
  std::vector<std::string> all = h->TableNames();
  all.insert(all.end(), Names.begin(), Names.end());
  h->SetTableNames(all);
}
