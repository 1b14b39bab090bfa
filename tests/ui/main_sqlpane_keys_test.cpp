// The shortcuts the SQL editor's popup menu shows, pressed on the main window with the editor
// focused: each does its item's work once; pressed elsewhere, they leave the SQL alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTabWidget>
#include <QTest>
#include <functional>

#include "platform/cp932.h"
#include "support/testutil.h"
#include "ui/LogMemo.h"
#include "ui/main.h"
#include "ui/main_sqledit.h"
#include "ui/main_window_test_util.h"
#include "ui_main.h"

using namespace qmtest;

namespace {

class SqlEditorKeysTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    w->ui->pgSearch->setCurrentWidget(w->ui->tabSQL);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), static_cast<int>(HangLimit().count())));
  }
  // Sends the key to the widget with the focus there, as the user presses it.
  void Press(QWidget *Target, Qt::Key K, Qt::KeyboardModifiers M = Qt::ControlModifier) {
    Target->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), Target);
    QTest::keyClick(Target, K, M);
    QCoreApplication::processEvents();
  }
  void Type(const char *Text) {
    for (const char *c = Text; *c; ++c) QTest::keyClick(w->SQLEditor, *c);
  }
  std::string Sql() const { return SQLEditorText(w->SQLEditor); }
};

TEST_F(SqlEditorKeysTest, EveryShortcutOfTheMenuWorksOnceInTheEditor) {
  const std::string text = "select a\r\nfrom t";
  QWidget *ed = nullptr;
  const struct {
    const char *Name;
    std::function<void()> Keys;
    std::string Expected;
  } cases[] = {
      {"Ctrl+Delete clears everything", [&] { Press(ed, Qt::Key_Delete); }, ""},
      // Two undo steps (a paste, then typing): one Ctrl+Z takes back only the typing.
      {"Ctrl+Z undoes one step",
       [&] {
         QGuiApplication::clipboard()->setText(QStringLiteral("p"));
         Press(ed, Qt::Key_V);
         Type("xy");
         Press(ed, Qt::Key_Z);
       },
       "p" + text},
      {"Ctrl+U redoes what Ctrl+Z undid",
       [&] {
         Type("xy");
         Press(ed, Qt::Key_Z);
         Press(ed, Qt::Key_U);
       },
       "xy" + text},
      {"Ctrl+Delete, then Ctrl+Z brings the text back",
       [&] {
         Press(ed, Qt::Key_Delete);
         Press(ed, Qt::Key_Z);
       },
       text},
      // Copied once and pasted once after the end, not twice.
      {"Ctrl+A, Ctrl+C, Ctrl+V at the end",
       [&] {
         Press(ed, Qt::Key_A);
         Press(ed, Qt::Key_C);
         Press(ed, Qt::Key_End);
         Press(ed, Qt::Key_V);
       },
       text + text},
      {"Ctrl+A, Ctrl+X", [&] {
         Press(ed, Qt::Key_A);
         Press(ed, Qt::Key_X);
       },
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    SetSQLEditorText(w->SQLEditor, text);
    ed = w->SQLEditor;
    ed->setFocus();
    c.Keys();
    EXPECT_EQ(Sql(), c.Expected);
  }
}

// A column edit undone gives its block back in column mode; the keys after it work in the mode
// the user chose. Select-all and copy took a column strip, and clearing everything found an
// empty column block (or a strip, with blanks on the last line) and lost the text for good.
TEST_F(SqlEditorKeysTest, AfterAColumnUndoSelectAllAndClearingTakeTheWholeText) {
  for (const char *last : {"", "   "}) {
    const std::string sql = "SELECT 作物名, 農薬名\nFROM 適用表\nWHERE 作物名 = '稲';\n" + std::string(last);
    QString crlf = QString::fromUtf8(sql);
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    const std::string text = cp932::FromUtf8(crlf.toStdString());
    // The text pasted, a column block of two characters on two lines typed over, back to
    // normal mode, and the typing undone.
    auto columnEditUndone = [&] {
      QWidget *ed = w->SQLEditor;
      SetSQLEditorText(ed, "");
      QGuiApplication::clipboard()->setText(QString::fromUtf8(sql));
      Press(ed, Qt::Key_V);
      ASSERT_EQ(Sql(), text);
      Press(ed, Qt::Key_Home);
      Press(ed, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
      Press(ed, Qt::Key_Down, Qt::ShiftModifier);
      Press(ed, Qt::Key_Right, Qt::ShiftModifier);
      Press(ed, Qt::Key_Right, Qt::ShiftModifier);
      Type("x");
      ASSERT_NE(Sql(), text);
      Press(ed, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
      Press(ed, Qt::Key_Z);
      ASSERT_EQ(Sql(), text);
    };
    SCOPED_TRACE(std::string("last line '") + last + "'");
    columnEditUndone();
    if (HasFatalFailure()) return;
    Press(w->SQLEditor, Qt::Key_A);
    Press(w->SQLEditor, Qt::Key_C);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), crlf);

    columnEditUndone();
    if (HasFatalFailure()) return;
    Press(w->SQLEditor, Qt::Key_Delete);
    EXPECT_EQ(Sql(), "");
    Press(w->SQLEditor, Qt::Key_Z);
    EXPECT_EQ(Sql(), text);
  }
}

TEST_F(SqlEditorKeysTest, TheShortcutsLeaveTheSqlAloneWhileAnotherControlHasTheFocus) {
  const std::string text = "select a\r\nfrom t";
  SetSQLEditorText(w->SQLEditor, text);
  QTest::keyClick(w->SQLEditor, Qt::Key_X);  // an undo step for a stray Ctrl+Z
  for (QWidget *other : std::initializer_list<QWidget *>{w->ui->lstSqlField, w->ui->cbTableName}) {
    for (Qt::Key k : {Qt::Key_Delete, Qt::Key_U, Qt::Key_Z, Qt::Key_A, Qt::Key_X}) {
      Press(other, k);
      EXPECT_EQ(Sql(), "x" + text) << other->objectName().toStdString() << " " << k;
    }
  }
}

}  // namespace
