/*
 * A dialog that runs the data update. It hands its log memo, progress bar and controls to a
 * TUpdateRun through three small adapter objects, and forwards each button, menu item and source
 * choice to a step of that run. Several of the window's public fields are references bound to the
 * run's own fields, so a setting made through the window is the run's setting. Every handler
 * connected in the constructor runs inside Guard, which logs and shows an exception instead of
 * passing it on. Closing is refused while an import holds the commands, and while a run is working
 * unless AutoUpdateSwitch is set.
 */
#include "ui/UUpdate.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QMenu>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include "components/QtServices.h"
#include "components/qtext.h"
#include "engine/AcisSvr.h"
#include "engine/Exception.h"
#include "engine/acdb.h"
#include "engine/options.h"
#include "platform/cp932.h"
#include "ui/ImageLists.h"
#include "ui/UnattendedRun.h"
#include "ui_UUpdate.h"

using namespace cp932::literals;

// ---------------------------------------------------------------- what the run sees of the window

// The log memo as the log of the run.
class TfrmUpdate::TLogMemo : public ILogTarget {
 public:
  explicit TLogMemo(Ui::TfrmUpdate &form) : form_(form) {}
  void AddLine(const std::string &line) override {
    QString s = ToQ(line);
    // The run's lines end in CR LF, but the memo takes LF alone; each CR LF becomes one line break
    // rather than leaving a stray CR in the text.
    s.replace("\r\n", "\n");
    form_.mLog->appendPlainText(s);
  }

 private:
  Ui::TfrmUpdate &form_;
};

// The progress bar as the progress of the run.
class TfrmUpdate::TBar : public IProgressTarget {
 public:
  explicit TBar(Ui::TfrmUpdate &form) : form_(form) {}
  // A maximum below the minimum gives an empty range at the minimum: SetRange(10, 5) sets the bar
  // to 10..10.
  void SetRange(int min, int max) override { form_.ProgressBar->setRange(min, std::max(min, max)); }
  void SetPosition(int position) override { form_.ProgressBar->setValue(position); }
  int Position() const override { return form_.ProgressBar->value(); }

 private:
  Ui::TfrmUpdate &form_;
};

// The controls, the bar, the file labels and the owner's signals as the run drives them.
class TfrmUpdate::TView : public IUpdateView {
 public:
  explicit TView(TfrmUpdate &w) : w_(w) {}
  void EnableControls(bool on) override { w_.EnableControls(on); }
  void ShowProgress(bool on) override { w_.ui->ProgressBar->setVisible(on); }
  // The label naming a file is bold while the file is worked on.
  void MarkFile(int page, int index, bool on) override {
    QLabel *label = w_.FileLabel(page, index);
    QFont f = label->font();
    f.setBold(on);
    label->setFont(f);
  }
  void DatabaseClosing() override { emit w_.DatabaseClosing(); }
  void DatabaseOpened() override { emit w_.DatabaseOpened(); }
  std::string DownloadAddress() override { return FromQ(w_.ui->edtDownloadSite->text()); }
  // Queued, so the close happens after the run's current call has returned to the event loop, not
  // inside it; it still passes through closeEvent and FormCloseQuery.
  void CloseWindow() override { QMetaObject::invokeMethod(&w_, &QWidget::close, Qt::QueuedConnection); }

 private:
  TfrmUpdate &w_;
};

// Replaceable from outside. The default shows the open-file dialog and returns its choice as
// program text, or an empty string when the user cancels. Qt takes the start folder before the
// filter, hence the changed argument order.
std::function<std::string(QWidget *, const std::string &, const std::string &, const std::string &)>
    TfrmUpdate::ChooseFile = [](QWidget *parent, const std::string &title, const std::string &filter,
                                const std::string &dir) {
      return FromQ(QFileDialog::getOpenFileName(parent, ToQ(title), ToQ(dir), ToQ(filter)));
    };

// ---------------------------------------------------------------- creation

TfrmUpdate::TfrmUpdate(QWidget *parent)
    : QDialog(parent),
      ui(new Ui::TfrmUpdate),
      log_(std::make_unique<TLogMemo>(*ui)),
      bar_(std::make_unique<TBar>(*ui)),
      view_(std::make_unique<TView>(*this)),
      run_(std::make_unique<TUpdateRun>(log_.get(), bar_.get(), view_.get())),
      AutoStart(run_->AutoStart),
      OldDatabase(run_->OldDatabase),
      Rebuilt(run_->Rebuilt),
      SourceKind(run_->SourceKind),
      MirrorIndex(run_->MirrorIndex),
      Aborted(run_->Aborted),
      AutoRunning(run_->AutoRunning),
      DataAsOf(run_->DataAsOf) {
  // The adapters reach the controls only through the form object, whose control pointers are set
  // here; any call into the run before this line would find them unset.
  ui->setupUi(this);
  run_->Stamp = UpdateLogStamp;
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  // Buttons with captions under their images.
  auto tool = [this](const char *name, const char *text_utf8, const char *image) {
    auto *b = new QToolButton(ui->ToolBar);
    b->setObjectName(name);
    b->setText(QString::fromUtf8(text_utf8));
    b->setIcon(ActionIcon(QString::fromLatin1(image)));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ui->ToolBar->addWidget(b);
    return b;
  };
  bAuto = tool("bAuto", "自動更新", "view-refresh");
  ckManual = tool("ckManual", "手動更新", "preferences-system");
  ckManual->setCheckable(true);
  bExt = tool("bExt", "拡張機能", "list-add");
  bAbort = tool("bAbort", "中止", "process-stop");
  bClose = tool("bClose", "閉じる", "window-close");
  pmnExt = new QMenu(this);
  pmnExt->setObjectName("pmnExt");
  QAction *pmnDokusei = pmnExt->addAction(QString::fromUtf8("JPP-NET 剤の概要 CSV からテーブルを作成"));
  pmnDokusei->setObjectName("btnDokusei");
  QAction *pmnJppSeibun = pmnExt->addAction(QString::fromUtf8("JPP-NET 有効成分 CSV からテーブルを作成"));
  pmnJppSeibun->setObjectName("pmnJppSeibun");
  bExt->setMenu(pmnExt);
  bExt->setPopupMode(QToolButton::InstantPopup);

  // Four mirror labels, so the mirror index is kept in 0..3 everywhere it is set.
  for (int i = 0; i < 4; ++i) ui->cbTorvDBSite->addItem(ToQ(DataSites().TorvLabel[i]));

  // Wraps a handler in Guard under the given name, so an exception from it is logged as "name
  // Error class" and shown in a box. The four download buttons below share one handler and one
  // name.
  auto on = [this](auto *sender, auto signal, const char *name, void (TfrmUpdate::*handler)()) {
    connect(sender, signal, this, [this, name, handler] { Guard(name, [this, handler] { (this->*handler)(); }); });
  };
  for (QPushButton *b : {ui->btnAcisCsvDown, ui->bDown, ui->bTorvDown, ui->btnSQLiteDBDown})
    on(b, &QPushButton::clicked, "bDownClick", &TfrmUpdate::bDownClick);
  on(ui->btnAcisZipUnpack, &QPushButton::clicked, "btnAcisZipUnpackClick", &TfrmUpdate::btnAcisZipUnpackClick);
  on(ui->bUnpack, &QPushButton::clicked, "bUnpackClick", &TfrmUpdate::bUnpackClick);
  on(ui->bZipUnpack, &QPushButton::clicked, "bZipUnpackClick", &TfrmUpdate::bZipUnpackClick);
  on(ui->btnUnpackDB, &QPushButton::clicked, "btnUnpackDBClick", &TfrmUpdate::btnUnpackDBClick);
  on(ui->btnAcisCsvToDb, &QPushButton::clicked, "bXlsCnvClick", &TfrmUpdate::bXlsCnvClick);
  on(ui->bXlsCnv, &QPushButton::clicked, "bXlsCnvClick", &TfrmUpdate::bXlsCnvClick);
  on(ui->bCsvToDB, &QPushButton::clicked, "bCsvToDBClick", &TfrmUpdate::bCsvToDBClick);
  on(bAuto, &QToolButton::clicked, "bAutoClick", &TfrmUpdate::bAutoClick);
  on(ckManual, &QToolButton::clicked, "ckManualClick", &TfrmUpdate::ckManualClick);
  on(bAbort, &QToolButton::clicked, "bAbortClick", &TfrmUpdate::bAbortClick);
  on(bClose, &QToolButton::clicked, "bCloseClick", &TfrmUpdate::bCloseClick);
  on(pmnDokusei, &QAction::triggered, "btnDokuseiClick", &TfrmUpdate::btnDokuseiClick);
  on(pmnJppSeibun, &QAction::triggered, "pmnJppSeibunClick", &TfrmUpdate::pmnJppSeibunClick);
  on(ui->pgSite, &QTabWidget::currentChanged, "pgSiteChange", &TfrmUpdate::pgSiteChange);
  on(ui->rdTorv, &QRadioButton::clicked, "rdTorvClick", &TfrmUpdate::rdTorvClick);
  on(ui->rdCustum, &QRadioButton::clicked, "rdCustumClick", &TfrmUpdate::rdCustumClick);
  on(ui->cbTorvDBSite, &QComboBox::activated, "cbTorvDBSiteChange", &TfrmUpdate::cbTorvDBSiteChange);
  // Connected without Guard: it only scrolls the memo.
  connect(ui->mLog, &QPlainTextEdit::textChanged, this, &TfrmUpdate::mLogChange);

  // Runs after every connection is made; it blocks the tab and list signals itself, so setting the
  // initial page and mirror does not call pgSiteChange or cbTorvDBSiteChange.
  FormCreate();
}

TfrmUpdate::~TfrmUpdate() = default;

void TfrmUpdate::FormCreate() {
  const bool offline = OptionData->OffLine || OfflineSwitch;
  QSignalBlocker block_tabs(ui->pgSite), block_sites(ui->cbTorvDBSite);
  // EnableControls also enables the step buttons if the manual box is checked; the two lines after
  // it then set the automatic and stop buttons for the idle window.
  EnableControls(true);
  bAuto->setEnabled(!offline);
  bAbort->setEnabled(false);

  // The saved mirror is limited to the four in the list: a stored 7 becomes 3, the last one.
  MirrorIndex = std::min<std::uint8_t>(OptionData->DownSiteTorvDB, 3);
  ui->rdTorv->setChecked(true);
  ui->cbTorvDBSite->setCurrentIndex(MirrorIndex);
  ui->cbTorvDBSite->setVisible(true);
  ui->edtDownloadSite->setVisible(false);

  // The saved source is limited to 0..4. Sources 0 to 2 have their own pages; 3 (a mirror) and 4
  // (the user's own address) share page 3. For example DownSite 4 opens page 3 with the custom
  // button checked, the address edit shown and, if one is saved, the user's address in it.
  SourceKind = std::min<std::uint8_t>(OptionData->DownSite, 4);
  ui->pgSite->setCurrentIndex(SourceKind <= 2 ? SourceKind : 3);
  if (SourceKind == 4) {
    ui->rdCustum->setChecked(true);
    ui->cbTorvDBSite->setVisible(false);
    ui->edtDownloadSite->setVisible(true);
    if (!OptionData->UserSite.empty()) ui->edtDownloadSite->setText(ToQ(OptionData->UserSite));
  }
  // The tool bar's images take the size of the main window's; another setting keeps the
  // layout's own. The window takes its owner's font.
  if (const int size = ImageListSize(OptionData->BtnImageSize)) ui->ToolBar->setIconSize(QSize(size, size));
  if (parentWidget()) setFont(parentWidget()->font());
  // The title tells whether the update comes from a shared folder, by the UseLAN option.
  setWindowTitle(QString::fromUtf8(OptionData->UseLAN ? "データ更新 - 共有フォルダからの更新" : "データ更新"));
}

// ---------------------------------------------------------------- life cycle

void TfrmUpdate::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  // FActivated makes the start happen on the first show only; later shows, such as after a
  // restore, start nothing.
  if (FActivated) return;
  FActivated = true;
  // Runs once the window is on screen, from the event loop of the modal run.
  QTimer::singleShot(0, this, [this] { Guard("FormActivate", [this] { FormActivate(); }); });
}

void TfrmUpdate::FormActivate() {
  // With both flags set, the update from local files starts only after the automatic run has
  // returned.
  if (AutoStart) RunAutoUpdate();
  if (LocalFilesStart) UpdateFromLocalFiles();
}

// A step still working (after 中止 too, until it reaches its end) keeps the window open.
bool TfrmUpdate::FormCloseQuery() {
  if (FImporting) return false;
  // FImporting is checked first, so AutoUpdateSwitch never lets the window close under an import.
  // Otherwise a working run refuses the close unless AutoUpdateSwitch is set: AutoRunning with the
  // switch off keeps the window open.
  return !(AutoRunning || run_->Working()) || AutoUpdateSwitch;
}

void TfrmUpdate::closeEvent(QCloseEvent *e) {
  if (!FormCloseQuery()) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

// Escape closes a dialog without a close event: it asks the same question.
void TfrmUpdate::reject() {
  // A refused Escape leaves the dialog open and its result unset.
  if (!FormCloseQuery()) return;
  QDialog::reject();
}

void TfrmUpdate::bCloseClick() { close(); }

void TfrmUpdate::bAbortClick() { run_->Abort(); }

void TfrmUpdate::mLogChange() {
  // Runs on every change of the memo, so each appended line moves the view to the newest one.
  QScrollBar *bar = ui->mLog->verticalScrollBar();
  bar->setValue(bar->maximum());
}

// Handlers run here: an exception is shown and logged, never passed to the event loop.
void TfrmUpdate::Guard(const char *name, const std::function<void()> &step) {
  // RunAtBoundary runs the step and hands any std::exception it throws to this lambda. The error
  // goes both to the run's log, under the handler's name, and to a box.
  RunAtBoundary(step, [&](const std::exception &e) {
    AddLog(std::string(name) + " Error " + ExceptionClassName(e) + "\r\n" + e.what());
    ErrorBox(ExceptionClassName(e) + "\r\n" + e.what());
  });
}

// ---------------------------------------------------------------- controls and choices

void TfrmUpdate::EnableControls(bool on) {
  // In offline mode the automatic button stays off, unless the program was started for an
  // automatic update.
  const bool offline = (OptionData->OffLine || OfflineSwitch) && !AutoUpdateSwitch;
  bAuto->setEnabled(on && !offline);
  bExt->setEnabled(on);
  bClose->setEnabled(on);
  ckManual->setEnabled(on);
  // The stop button is on exactly when the other commands are off.
  bAbort->setEnabled(!on);
  if (on)
    EnableStepButtons(ckManual->isChecked());
  else
    for (QPushButton *b : findChildren<QPushButton *>()) b->setEnabled(false);
}

void TfrmUpdate::EnableStepButtons(bool on) {
  const bool offline = OptionData->OffLine || OfflineSwitch;
  // The download buttons need the network, so offline mode keeps them off; unpacking and
  // rebuilding work from files and follow only the manual box.
  for (QPushButton *b : {ui->btnAcisCsvDown, ui->bDown, ui->bTorvDown, ui->btnSQLiteDBDown})
    b->setEnabled(on && !offline);
  for (QPushButton *b : {ui->btnAcisZipUnpack, ui->btnAcisCsvToDb, ui->bUnpack, ui->bXlsCnv, ui->bZipUnpack,
                         ui->bCsvToDB, ui->btnUnpackDB})
    b->setEnabled(on);
}

void TfrmUpdate::ckManualClick() { EnableStepButtons(ckManual->isChecked()); }

void TfrmUpdate::pgSiteChange() {
  int page = ui->pgSite->currentIndex();
  // Page 3 means a mirror (3) or the user's address (4). It is 4 only when the custom button is
  // checked and an address is saved: with the custom button checked but no saved address the
  // source is 3.
  if (page >= 0 && page <= 2)
    SourceKind = static_cast<std::uint8_t>(page);
  else
    SourceKind = ui->rdCustum->isChecked() && !OptionData->UserSite.empty() ? 4 : 3;
}

// The mirror shown is the mirror fetched from.
void TfrmUpdate::rdTorvClick() {
  QSignalBlocker block(ui->cbTorvDBSite);
  // Going back to the mirrors restores the saved mirror and drops any other one picked in the list
  // since.
  MirrorIndex = std::min<std::uint8_t>(OptionData->DownSiteTorvDB, 3);
  ui->cbTorvDBSite->setCurrentIndex(MirrorIndex);
  ui->cbTorvDBSite->setVisible(true);
  ui->edtDownloadSite->setVisible(false);
  SourceKind = 3;
}

void TfrmUpdate::rdCustumClick() {
  // The address edit is refilled from the saved setting, so anything typed in it before is lost.
  ui->edtDownloadSite->setText(ToQ(OptionData->UserSite));
  ui->edtDownloadSite->setVisible(true);
  ui->cbTorvDBSite->setVisible(false);
  SourceKind = 4;
}

void TfrmUpdate::cbTorvDBSiteChange() {
  // An empty list reports -1, which becomes 0.
  MirrorIndex = static_cast<std::uint8_t>(std::clamp(ui->cbTorvDBSite->currentIndex(), 0, 3));
}

// Kinds 0 to 2 have three labels each, and an index past 1 gives the third: (2, 5) gives
// lblTekiyoCsv. Any other kind has two: (7, 0) gives lblAcisZip, and any other index gives
// lblSpecZip.
QLabel *TfrmUpdate::FileLabel(int kind, int index) const {
  switch (kind) {
    case 0: return index == 0 ? ui->lblCsvKihon : index == 1 ? ui->lblCsvTekiyo1 : ui->lblCsvTekiyo2;
    case 1: return index == 0 ? ui->lblXlsKihon : index == 1 ? ui->lblXlsTekiyo1 : ui->lblXlsTekiyo2;
    case 2: return index == 0 ? ui->lblTorokuZip : index == 1 ? ui->lblKihonCsv : ui->lblTekiyoCsv;
    default: return index == 0 ? ui->lblAcisZip : ui->lblSpecZip;
  }
}


// ---------------------------------------------------------------- the log

void TfrmUpdate::AddLog(const std::string &line) { run_->AddLog(line); }

std::vector<std::string> TfrmUpdate::LogLines() const {
  std::vector<std::string> lines;
  const QString text = ui->mLog->toPlainText();
  // An empty memo gives no lines rather than one empty line.
  if (text.isEmpty()) return lines;
  // Split at LF only: the memo's lines, as converted from CR LF when they were added.
  for (const QString &l : text.split('\n')) lines.push_back(FromQ(l));
  return lines;
}

// ---------------------------------------------------------------- the run's steps

void TfrmUpdate::Download() { run_->Download(); }

void TfrmUpdate::bDownClick() { run_->Fetch(); }
void TfrmUpdate::btnAcisZipUnpackClick() { run_->UnpackAcisCsv(); }
void TfrmUpdate::bUnpackClick() { run_->UnpackAcisXls(); }
void TfrmUpdate::bZipUnpackClick() { run_->UnpackTorvCsv(); }
void TfrmUpdate::btnUnpackDBClick() { run_->UnpackDatabases(); }

// Three ways into the same rebuild: this call and two buttons.
void TfrmUpdate::RebuildDatabase() { run_->RebuildDatabase(); }
void TfrmUpdate::bXlsCnvClick() { run_->RebuildDatabase(); }
void TfrmUpdate::bCsvToDBClick() { run_->RebuildDatabase(); }

// A box shown during a run keeps its text in the run's log as well.
bool TfrmUpdate::RunAutoUpdate() {
  TUnattendedUi::TLogScope box_log(run_->Log());
  return run_->RunAutoUpdate();
}

bool TfrmUpdate::RunDownloadCheck() {
  TUnattendedUi::TLogScope box_log(run_->Log());
  return run_->RunDownloadCheck();
}

void TfrmUpdate::UpdateFromLocalFiles() { run_->UpdateFromLocalFiles(); }

void TfrmUpdate::bAutoClick() { RunAutoUpdate(); }

// ---------------------------------------------------------------- JPP-NET imports

void TfrmUpdate::ImportJppFile(const char *title_utf8, const char *pattern, bool ingredients) {
  // Without an open database, or with an import already working, the command does nothing.
  if (!AcisDB || FImporting) return;
  // The file dialog opens in the program's folder, its filter the text-file caption followed by
  // the pattern.
  const std::string file =
      ChooseFile(this, cp932::FromUtf8(title_utf8), "ﾃｷｽﾄﾌｧｲﾙ"_sj + " (" + pattern + ")", OptionData->ProgramFolder);
  if (file.empty()) return;
  // The import lets events through on every line while it writes through the program's
  // query object, which an update would free under it: the window's commands and its
  // closing wait for the import's end, as they do for an update run.
  struct THold {
    TfrmUpdate &w;
    explicit THold(TfrmUpdate &w) : w(w) { w.HoldCommands(true); }
    ~THold() { w.HoldCommands(false); }
  } hold(*this);
  run_->ImportJpp(file, ingredients);
}

void TfrmUpdate::HoldCommands(bool on) {
  // Set first, so a close asked for while the controls change is already refused.
  FImporting = on;
  EnableControls(!on);
  // EnableControls(false) has just turned the stop button on; it is turned off again here. On
  // release, EnableControls(true) turns it off anyway.
  bAbort->setEnabled(false);  // the import has no stop between steps
  // The menu's items are actions, not push buttons, so EnableControls does not reach them.
  for (QAction *a : pmnExt->actions()) a->setEnabled(!on);
}

void TfrmUpdate::btnDokuseiClick() {
  // Both spellings of the extension are listed for file systems that tell case apart; the flag
  // chooses the ingredients import.
  ImportJppFile("JPP-NET「剤の概要」CSVファイルを選択して下さい", "n_trk*_1.txt n_trk*_1.TXT", false);
}

void TfrmUpdate::pmnJppSeibunClick() {
  ImportJppFile("JPP-NET「有効成分」CSVファイルを選択して下さい", "n_trk*_3.txt n_trk*_3.TXT", true);
}
