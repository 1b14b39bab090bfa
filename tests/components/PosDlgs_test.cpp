// Placed file dialogs and the folder picker, through the recording dialog services and
// through the real dialogs answered by a timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include "components/BrwsFldr.h"
#include "components/DialogServices.h"
#include "components/PosDlgs.h"
#include "components/qtext.h"
#include "platform/cp932.h"
#include "support/testutil.h"

using namespace cp932::literals;

namespace {

// Builds a TDlgPosition from an option and coordinates; X and Y default to 0, so Pos(dpCenter)
// carries a position of 0,0 that centring is expected to ignore.
TDlgPosition Pos(TDlgPosOption o, int x = 0, int y = 0) {
  TDlgPosition p;
  p.Option = o;
  p.X = x;
  p.Y = y;
  return p;
}

// The real dialogs are judged against the primary screen's available geometry, the area without
// task bars.
QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// Runs f on the modal dialog as soon as it is shown.
template <typename D, typename F>
void WhenShown(F f) {
  // A zero-delay single shot runs only once the event loop turns, which happens inside the
  // dialog's modal loop, so WhenShown must be called before Execute; f is copied into the lambda
  // because the lambda runs after this call returns.
  QTimer::singleShot(0, [f] {
    // qobject_cast gives null when the active modal widget is of another type, and ASSERT_NE then
    // returns from the lambda only, leaving that dialog open.
    auto *d = qobject_cast<D *>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    f(d);
  });
}

}  // namespace

// Worked rows: at 780,590 a 300 x 200 dialog would reach past 800 x 600, so it is pulled back to
// 800-300=500 and 600-200=400; centred in the offset area gives 100+(800-300)/2=350 and
// 50+(600-200)/2=250; a 1000 x 700 dialog that cannot fit goes to the area's top left, 100,50.
TEST(PlaceDialog, PositionsStayInsideTheWorkArea) {
  QWidget window;
  window.move(120, 130);
  auto *button = new QWidget(&window);
  button->setGeometry(10, 20, 50, 20);
  window.show();
  // The owner's client origin is read after show, so that it reflects where the window actually
  // is.
  const QPoint origin = button->mapToGlobal(QPoint(0, 0));

  struct Case {
    const char *what;
    QRect work;
    QSize size;
    TDlgPosition pos;
    const QWidget *owner;
    QPoint expected;
  };
  const QRect screen(0, 0, 800, 600), offset(100, 50, 800, 600);
  const Case cases[] = {
      {"designed, inside", screen, {300, 200}, Pos(dpDesigned, 50, 40), nullptr, {50, 40}},
      {"designed, lower right corner", screen, {300, 200}, Pos(dpDesigned, 780, 590), nullptr, {500, 400}},
      {"designed, left of and above", offset, {300, 200}, Pos(dpDesigned, -30, -10), nullptr, {100, 50}},
      {"centred", offset, {300, 200}, Pos(dpCenter, 5, 5), nullptr, {350, 250}},
      {"centred, larger than the area", offset, {1000, 700}, Pos(dpCenter), nullptr, {100, 50}},
      {"default without owner", screen, {300, 200}, Pos(dpDefault, 60, 70), nullptr, {60, 70}},
      {"default at the owner's client origin", screen, {300, 200}, Pos(dpDefault, 60, 70), button, origin},
      {"designed ignores the owner", screen, {300, 200}, Pos(dpDesigned, 60, 70), button, {60, 70}},
  };
  // Each row passes its own work area, so these results do not depend on the test machine's
  // screen.
  for (const Case &c : cases)
    EXPECT_EQ(DialogPlacement(c.work, c.size, c.pos, c.owner), c.expected) << c.what;
}

// Each queued answer gives an accepted flag, a path and a display name, and each Execute records
// its request together with the place the dialog was given.
TEST(PlacedFileDialogs, AskTheServicesAndTakeTheirAnswer) {
  TScopedRecordingDialogs dialogs;
  QWidget owner;
  TOpenDialogPos open(&owner);
  open.Title = "定型処理テンプレートファイル読込"_sj;
  open.Filter = "定型処理テンプレートファイル(*.tpl)|*.tpl|全てのファイル(*.*)|*.*"_sj;
  open.DefaultExt = "tpl";
  open.InitialDir = "/data/Template/";
  // 5000,5000 lies beyond any work area, so the dialog is expected flush with the bottom right;
  // bottomRight() is inclusive, hence the added 1,1 before the recorder's DialogSize is
  // subtracted.
  open.SetPosition(Pos(dpDesigned, 5000, 5000));
  dialogs.answers.push_back({true, "/data/Template/a.tpl", ""});
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, "/data/Template/a.tpl");
  ASSERT_EQ(dialogs.files.size(), 1u);
  const TFileDialogRequest &r = dialogs.files[0].request;
  EXPECT_FALSE(r.Save);
  EXPECT_EQ(r.Owner, &owner);
  EXPECT_EQ(r.Title, open.Title);
  EXPECT_EQ(r.Filter, open.Filter);
  EXPECT_EQ(r.DefaultExt, "tpl");
  EXPECT_EQ(r.InitialDir, "/data/Template/");
  EXPECT_EQ(dialogs.files[0].placed,
            WorkArea().bottomRight() + QPoint(1, 1) - QPoint(dialogs.DialogSize.width(), dialogs.DialogSize.height()));

  // Cancel, and an empty queue, leave the name.
  dialogs.answers.push_back({false, "/elsewhere", ""});
  // The first call takes the cancel answer and the second finds the queue empty; both return false
  // and FileName stays as it was.
  EXPECT_FALSE(open.Execute());
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName, "/data/Template/a.tpl");
  // files[1] is the cancelled request, which was offered the name the first Execute returned.
  EXPECT_EQ(dialogs.files[1].request.FileName, "/data/Template/a.tpl") << "the last name is offered";

  TSaveDialogPos save;
  save.OverwritePromptOn = true;
  save.SetPosition(Pos(dpCenter));
  dialogs.answers.push_back({true, "/data/Template/b.arg", ""});
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, "/data/Template/b.arg");
  // The save dialog passes through Save, OverwritePromptOn as OverwritePrompt, and the centred
  // position.
  EXPECT_TRUE(dialogs.files.back().request.Save);
  EXPECT_TRUE(dialogs.files.back().request.OverwritePrompt);
  EXPECT_EQ(dialogs.files.back().request.Position.Option, dpCenter);
}

// CreateFileDialog turns a request into a QFileDialog without showing it; each description|pattern
// pair becomes one Qt name filter, with " (patterns)" added when the description lacks it and ";"
// turned into spaces.
TEST(PlacedFileDialogs, TheQtDialogIsFilledInAndPlaced) {
  TFileDialogRequest r;
  r.Save = true;
  r.Title = "定型処理設定ファイル保存"_sj;
  // Splitting this filter byte by byte would cut the pair inside that character, so the split has
  // to follow whole CP932 characters.
  r.Filter = "定型処理設定ファイル(*.arg)|*.arg|ポスト|*.p;*.q"_sj;  // ポ ends in the bar's byte
  r.DefaultExt = "arg";
  r.Position = Pos(dpCenter);
  auto dialog = TQtDialogServices::CreateFileDialog(r);
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("定型処理設定ファイル保存"));
  EXPECT_EQ(dialog->nameFilters(),
            QStringList({QString::fromUtf8("定型処理設定ファイル(*.arg)"), QString::fromUtf8("ポスト (*.p *.q)")}));
  EXPECT_EQ(dialog->defaultSuffix(), "arg");
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  // OverwritePrompt is left unset in this request, and the Qt dialog is told not to confirm an
  // overwrite.
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
  // The expected place is computed from the dialog's own frame size, because that size depends on
  // the platform.
  EXPECT_EQ(dialog->pos(), DialogPlacement(WorkArea(), dialog->frameGeometry().size(), r.Position, nullptr));

  // At 790,590 the dialog would hang off the area; only containment is checked, since its real
  // size varies.
  r.Position = Pos(dpDesigned, 790, 590);
  dialog = TQtDialogServices::CreateFileDialog(r);
  EXPECT_TRUE(WorkArea().contains(dialog->frameGeometry())) << "kept inside the work area";
}

// The real open dialog runs modally; the queued lambda picks the file and invokes the accept slot,
// and a second round rejects it, so Execute returns false.
TEST(PlacedFileDialogs, TheQtOpenDialogReturnsTheChosenFile) {
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "a.tpl", "x");
  TOpenDialogPos open;
  open.Filter = "*.tpl|*.tpl";
  open.InitialDir = dir.str();
  const QString file = QString::fromStdString((dir / "a.tpl").string());
  WhenShown<QFileDialog>([file](QFileDialog *d) {
    d->selectFile(file);
    QMetaObject::invokeMethod(d, "accept");
  });
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, (dir / "a.tpl").string());
  WhenShown<QFileDialog>([](QFileDialog *d) { d->reject(); });
  EXPECT_FALSE(open.Execute());
}

// The box starts with BIF_RETURNONLYFSDIRS alone; the owner, root and title set here must reach
// the recorded folder request.
TEST(BrowseFolderBox, ExecuteTakesAFileSystemFolderOnly) {
  TScopedRecordingDialogs dialogs;
  QWidget owner;
  TBrowseFolderBox box;
  EXPECT_EQ(box.Flags, BIF_RETURNONLYFSDIRS);
  box.OwnerHandle = &owner;
  box.Root = CSIDL_NETWORK;
  box.Title = "共有PCの Download フォルダを指定して下さい"_sj;
  box.Flags |= BIF_STATUSTEXT | BIF_SHAREABLE;
  box.Left = 16;
  box.Top = 16;
  dialogs.answers.push_back({true, "/mnt/pc/Download", "Download"});
  ASSERT_TRUE(box.Execute());
  EXPECT_EQ(box.Folder, "/mnt/pc/Download");
  EXPECT_EQ(box.DisplayName, "Download");
  ASSERT_EQ(dialogs.folders.size(), 1u);
  EXPECT_EQ(dialogs.folders[0].Title, box.Title);
  EXPECT_EQ(dialogs.folders[0].OwnerHandle, &owner);
  EXPECT_EQ(dialogs.folders[0].Root, CSIDL_NETWORK);

  // An accepted answer without a path is not a file-system folder, so Execute returns false, as it
  // does after a cancel, and Folder and DisplayName keep the last accepted answer.
  dialogs.answers.push_back({true, "", "ネットワーク"_sj});  // an item without a path
  EXPECT_FALSE(box.Execute());
  dialogs.answers.push_back({false, "/x", "x"});
  EXPECT_FALSE(box.Execute());
  EXPECT_EQ(box.Folder, "/mnt/pc/Download");
  EXPECT_EQ(box.DisplayName, "Download");

  // Root 99 has no known folder, so Execute returns false without asking: the request count stays
  // at the three made above.
  box.Root = 99;
  EXPECT_FALSE(box.Execute()) << "no root, no dialog";
  EXPECT_EQ(dialogs.folders.size(), 3u);
  EXPECT_EQ(SpecialFolderPath(CSIDL_DRIVES), "/");
  EXPECT_EQ(SpecialFolderPath(CSIDL_DESKTOP), "/");
}

// The dialog has a base layout of 320 x 400; the width and height increments widen and lengthen
// the tree and shift both buttons by the same amounts, and Left and Top become the dialog's
// position.
TEST(BrowseFolderDialog, GrowsMovesAndShowsTheSelectedPath) {
  qmtest::TempDir dir;
  QDir(QString::fromStdString(dir.str())).mkpath("a/b");
  const QString root = QString::fromStdString(dir.path().string());
  TBrowseFolderBox box;
  // dir.str() is joined directly to "a/b", whereas root, taken from dir.path(), needs a "/" before
  // "a/b".
  box.InitialFolder = dir.str() + "a/b";
  box.Title = "ダウンロードファイル保存フォルダを指定して下さい"_sj;
  box.Flags |= BIF_STATUSTEXT;
  box.Left = 30;
  box.Top = 40;
  box.WidthIncrement = 50;
  box.HeightIncrement = 60;
  TBrowseFolderDialog d(box, root);
  EXPECT_EQ(d.Tree()->geometry(), QRect(12, 68, 296 + 50, 282 + 60));
  EXPECT_EQ(d.OkButton()->geometry(), QRect(148 + 50, 362 + 60, 76, 26));
  EXPECT_EQ(d.CancelButton()->pos(), QPoint(232 + 50, 362 + 60));
  EXPECT_EQ(d.pos(), QPoint(30, 40));
  EXPECT_EQ(d.size(), QSize(320 + 50, 400 + 60));
  EXPECT_EQ(FromQ(d.TitleLabel()->text()), box.Title);
  EXPECT_EQ(d.SelectedPath(), root + "/a/b");
  EXPECT_EQ(d.SelectedDisplayName(), "b");
  // BIF_STATUSTEXT makes the status label follow the selected folder's full path.
  EXPECT_EQ(d.StatusLabel()->text(), root + "/a/b");
  ASSERT_TRUE(d.SelectFolder(root + "/a"));
  EXPECT_EQ(d.StatusLabel()->text(), root + "/a");
  // Folders outside the root, and folders that do not exist, are refused.
  EXPECT_FALSE(d.SelectFolder("/"));
  EXPECT_FALSE(d.SelectFolder(root + "/missing"));

  // Without BIF_STATUSTEXT the label is hidden; "/" lies outside the root, so nothing is selected
  // and SelectedPath falls back to the root.
  box.Flags = BIF_RETURNONLYFSDIRS;
  box.InitialFolder = "/";
  TBrowseFolderDialog plain(box, root);
  EXPECT_TRUE(plain.StatusLabel()->isHidden());
  EXPECT_EQ(plain.SelectedPath(), root) << "nothing selected: the root";
}

// CSIDL_DRIVES roots the picker at "/", so the temporary folder can be reached; the chosen folder
// is returned in CP932 program text.
TEST(BrowseFolderDialog, TheQtPickerAnswersWithTheChosenFolder) {
  qmtest::TempDir dir;
  QDir(QString::fromStdString(dir.str())).mkpath(QString::fromUtf8("保存"));
  QDir(QString::fromStdString(dir.str())).mkpath(QString::fromUtf8("한국"));
  TBrowseFolderBox box;
  box.Root = CSIDL_DRIVES;
  // pick queues its answer before Execute opens the dialog, as WhenShown requires.
  auto pick = [&](const char *name) {
    const QString path = QString::fromStdString(dir.str()) + QString::fromUtf8(name);
    WhenShown<TBrowseFolderDialog>([path](TBrowseFolderDialog *d) {
      EXPECT_TRUE(d->SelectFolder(path));
      d->OkButton()->click();
    });
    return box.Execute();
  };
  ASSERT_TRUE(pick("保存"));
  EXPECT_EQ(box.Folder, cp932::FromUtf8(dir.str() + "保存"));
  EXPECT_EQ(box.DisplayName, "保存"_sj);
  EXPECT_FALSE(pick("한국")) << "a path that program text cannot hold is no answer";
  EXPECT_EQ(box.DisplayName, "保存"_sj);
}
