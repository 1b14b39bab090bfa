/*
 * Shows lines in an editable memo. The yes button asks for an .arg file through the file dialog,
 * placed just below the button, writes the memo's lines there and closes as accepted. The no
 * button closes as rejected. Every close passes through done, which saves the window size under
 * the two keys the constructor reads it from.
 */
#include "ui/DlgArgSave.h"

#include <QPushButton>

#include "components/DialogServices.h"
#include "components/QtServices.h"
#include "components/qtext.h"
#include "engine/TemplateExpand.h"
#include "engine/UiServices.h"
#include "engine/options.h"
#include "platform/cp932.h"
#include "platform/fspath.h"
#include "ui/PickerPlacement.h"
#include "ui/UOption.h"
#include "ui_DlgArgSave.h"

using namespace cp932::literals;

namespace {
const char *const kWidthKey = "DlgArgSaveWidth";
const char *const kHeightKey = "DlgArgSaveHeight";
}  // namespace

TDlgArgSave::TDlgArgSave(QWidget *owner) : QDialog(owner), ui(std::make_unique<Ui::DlgArgSave>()) {
  ui->setupUi(this);
  setMinimumSize(300, 300);
  ReadWindowSize(this, kWidthKey, kHeightKey);
  connect(ui->btnYes, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnYesClick(); }); });
  connect(ui->btnNo, &QPushButton::clicked, this, &TDlgArgSave::btnNoClick);
}

TDlgArgSave::~TDlgArgSave() = default;

void TDlgArgSave::SetLines(const std::vector<std::string> &lines) {
  QStringList q;
  for (const std::string &line : lines) q << ToQ(line);
  ui->mArgs->setPlainText(q.join('\n'));
}

std::vector<std::string> TDlgArgSave::Lines() const {
  std::vector<std::string> out;
  const QString text = ui->mArgs->toPlainText();
  // An empty memo gives no lines rather than one empty line; "a\nb" gives two.
  if (text.isEmpty()) return out;
  for (const QString &line : text.split('\n')) out.push_back(FromQ(line));
  return out;
}

void TDlgArgSave::btnYesClick() {
  TFileDialogRequest r;
  r.Save = true;
  r.Owner = this;
  r.Title = "定型処理設定ファイル保存"_sj;
  r.Filter = "定型処理設定ファイル(*.arg)|*.arg|全てのファイル(*.*)|*.*"_sj;
  r.DefaultExt = "arg";
  r.OverwritePrompt = true;
  r.InitialDir = OptionData->TemplateFolder;
  const QPoint at = ui->btnYes->mapToGlobal(QPoint(0, ui->btnYes->height()));
  r.Position.Option = dpDesigned;
  r.Position.X = at.x();
  r.Position.Y = at.y();
  const TDialogAnswer a = DialogServices().FileDialog(r);
  // A cancelled dialog or an empty path writes nothing, and a failed write shows an error; the
  // dialog closes as accepted in every case.
  if (a.Ok && !a.Path.empty() && !WriteArgFile(a.Path, Lines()))
    MsgBox(a.Path + " に書き込めません"_sj, "エラー"_sj, MB_OK | MB_ICONERROR);
  done(QDialog::Accepted);
}

void TDlgArgSave::btnNoClick() { done(QDialog::Rejected); }

// Saves the size before the base class closes, for every way the dialog ends.
void TDlgArgSave::done(int result) {
  WriteWindowSize(this, kWidthKey, kHeightKey);
  QDialog::done(result);
}
