// A failure inside an editor command, raised after the command changed the text, reaches the
// error box and leaves the editor working with the text it had before the command.
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/editor/QmEdit.h"
#include "components/qtext.h"
#include "engine/UiServices.h"
#include "QmEdit_testutil.h"
#include "support/testutil.h"

namespace {

using qmedit_test::Join;
using qmedit_test::S;

// An editor whose commands fail once they have done their work, while armed.
class TFailingEdit : public TQmEdit {
 public:
  bool Armed = false;
  void ExecuteCommand(TQmEditorCommand Command, char AChar, void *Data) override {
    TQmEdit::ExecuteCommand(Command, AChar, Data);
    if (Armed) throw EQmEditError("failed after the change");
  }
};

void Key(QWidget *W, int K, Qt::KeyboardModifiers M = Qt::NoModifier, const QString &Text = {}) {
  QKeyEvent press(QEvent::KeyPress, K, M, Text);
  QCoreApplication::sendEvent(W, &press);
  QKeyEvent release(QEvent::KeyRelease, K, M, Text);
  QCoreApplication::sendEvent(W, &release);
}

void Commit(QWidget *W, const char *Utf8) {
  QInputMethodEvent e;
  e.setCommitString(QString::fromUtf8(Utf8));
  QCoreApplication::sendEvent(W, &e);
}

class QmEditBoundary : public ::testing::Test {
 protected:
  TScopedRecordingUi ui;
  TFailingEdit e;
  const std::string before = Join({"select a, '日本'", "from t"});
  void SetUp() override {
    e.resize(400, 200);
    e.SetText(before);
    e.show();
    QCoreApplication::processEvents();
  }
};

TEST_F(QmEditBoundary, AFailedCommandIsShownAndTakesNothingAway) {
  const struct {
    const char *Name;
    std::function<void(TFailingEdit &)> Arrange;  // unarmed: its changes stay
    std::function<void(TFailingEdit &)> Act;      // armed
    std::string Expected;                         // the text after Act fails
  } cases[] = {
      {"typed character", nullptr, [](TFailingEdit &e) { Key(&e, Qt::Key_X, Qt::NoModifier, "x"); }, before},
      {"backspace over a double-byte character",
       [](TFailingEdit &e) { e.SetCaretXY({16, 1}); },
       [](TFailingEdit &e) { Key(&e, Qt::Key_Backspace); }, before},
      {"line break", nullptr, [](TFailingEdit &e) { Key(&e, Qt::Key_Return); }, before},
      {"paste of two lines over a selection",
       [](TFailingEdit &e) {
         QGuiApplication::clipboard()->setText(QStringLiteral("zz\nyy"));
         e.SetCaretAndSelection({5, 2}, {3, 1}, {5, 2});
       },
       [](TFailingEdit &e) { Key(&e, Qt::Key_V, Qt::ControlModifier); }, before},
      {"column paste",
       [](TFailingEdit &e) {
         e.SetCaretAndSelection({4, 2}, {1, 1}, {4, 2});
         e.SetSelectionMode(smColumn);
         Key(&e, Qt::Key_C, Qt::ControlModifier);
         e.SetCaretXY({2, 2});
       },
       [](TFailingEdit &e) { Key(&e, Qt::Key_V, Qt::ControlModifier); }, before},
      {"input-method text", nullptr, [](TFailingEdit &e) { Commit(&e, "薬剤"); }, before},
      // The undo fails after it took the typed text away: the text stays as typed.
      {"undo", [](TFailingEdit &e) { Key(&e, Qt::Key_Q, Qt::NoModifier, "q"); },
       [](TFailingEdit &e) { Key(&e, Qt::Key_Z, Qt::ControlModifier); }, "q" + before},
      // A command given from outside the editor's events.
      {"backspace given from outside the events", [](TFailingEdit &e) { e.SetCaretXY({7, 1}); },
       [](TFailingEdit &e) {
         EXPECT_FALSE(e.RunCommandGuarded([&e] { e.CommandProcessor(ecDeleteLastChar, 0, nullptr); }));
       },
       before},
  };
  const std::string caption = FromQ(QGuiApplication::applicationDisplayName());
  qmtest::EachCase(cases, [&](const auto &c) {
    SCOPED_TRACE(c.Name);
    e.SetText(before);
    e.SetSelectionMode(smNormal);
    e.SetCaretXY({1, 1});
    if (c.Arrange) c.Arrange(e);
    const std::string arranged = e.GetText();
    ui.boxes.clear();
    e.Armed = true;
    c.Act(e);
    e.Armed = false;
    EXPECT_EQ(e.GetText(), c.Expected);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "failed after the change");
    EXPECT_EQ(ui.boxes[0].caption, caption);
    EXPECT_EQ(ui.boxes[0].flags, unsigned(MB_OK | MB_ICONERROR));
    // The editor goes on working, and what it undoes fits the text it has.
    e.SetSelectionMode(smNormal);
    e.SetCaretXY({1, 1});
    Key(&e, Qt::Key_W, Qt::NoModifier, "w");
    EXPECT_EQ(e.GetText(), "w" + arranged);
    Key(&e, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.GetText(), arranged);
    EXPECT_EQ(ui.boxes.size(), 1u);
  });
}

// A command that fails before it changes anything leaves the undo list as it was.
TEST_F(QmEditBoundary, AFailureBeforeAnyChangeKeepsTheUndoList) {
  Key(&e, Qt::Key_Q, Qt::NoModifier, "q");
  e.Armed = true;
  Key(&e, Qt::Key_Right);
  e.Armed = false;
  EXPECT_EQ(ui.boxes.size(), 1u);
  Key(&e, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e.GetText(), before);
}

// A command that fails without changing the text still leaves the caret and the block (in
// its mode) where they stood when it began.
TEST_F(QmEditBoundary, AFailedMoveLeavesTheCaretAndTheBlockAsTheyWere) {
  const struct {
    const char *Name;
    TQmSelectionMode Mode;
    int Key;
    Qt::KeyboardModifiers Modifiers;
  } cases[] = {
      {"caret move", smNormal, Qt::Key_Right, Qt::NoModifier},
      {"column block grown", smColumn, Qt::Key_Down, Qt::ShiftModifier},
      {"line block let go", smLine, Qt::Key_End, Qt::NoModifier},
  };
  qmtest::EachCase(cases, [&](const auto &c) {
    SCOPED_TRACE(c.Name);
    e.SetSelectionMode(c.Mode);
    e.SetCaretAndSelection({4, 1}, {2, 1}, {4, 1});
    ui.boxes.clear();
    e.Armed = true;
    Key(&e, c.Key, c.Modifiers);
    e.Armed = false;
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(e.CaretXY(), (TBufferPos{4, 1}));
    EXPECT_EQ(e.BlockBegin(), (TBufferPos{2, 1}));
    EXPECT_EQ(e.BlockEnd(), (TBufferPos{4, 1}));
    EXPECT_EQ(e.ActiveSelectionMode(), c.Mode);
    EXPECT_EQ(e.GetText(), before);
  });
  e.SetSelectionMode(smNormal);
}

// A paint that fails is told once, after the paint, and again only after one went right.
TEST_F(QmEditBoundary, AFailedPaintIsToldOnce) {
  bool failing = true;
  e.OnPaint = [&failing](TObject *, QPainter &) {
    if (failing) throw EQmEditError("paint failed");
  };
  e.viewport()->repaint();
  EXPECT_TRUE(ui.boxes.empty());  // not from inside the paint
  QCoreApplication::processEvents();
  e.viewport()->repaint();
  QCoreApplication::processEvents();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "paint failed");
  failing = false;
  e.viewport()->repaint();
  failing = true;
  e.viewport()->repaint();
  QCoreApplication::processEvents();
  EXPECT_EQ(ui.boxes.size(), 2u);
  e.OnPaint = nullptr;
  EXPECT_EQ(e.GetText(), before);
}

}  // namespace

// The store tells the editor of a change as its update ends; a failure raised there, in the
// store's own update as in the editor's, reaches the box like any other, with the text put back.
TEST_F(QmEditBoundary, AFailureInTheChangeNoticeReachesTheBox) {
  bool failing = false;
  const TNotifyEvent told = e.Lines().OnChange;
  e.Lines().OnChange = [&failing, told](TObject *Sender) {
    told(Sender);
    if (failing) throw EQmEditError("notice failed");
  };
  const struct {
    const char *Name;
    std::function<void(TFailingEdit &)> Arrange;
    std::function<void(TFailingEdit &)> Act;
  } cases[] = {
      {"typed character", nullptr, [](TFailingEdit &e) { Key(&e, Qt::Key_X, Qt::NoModifier, "x"); }},
      {"line break", nullptr, [](TFailingEdit &e) { Key(&e, Qt::Key_Return); }},
      {"delete", nullptr, [](TFailingEdit &e) { Key(&e, Qt::Key_Delete); }},
      {"undo", [](TFailingEdit &e) { Key(&e, Qt::Key_Q, Qt::NoModifier, "q"); },
       [](TFailingEdit &e) { Key(&e, Qt::Key_Z, Qt::ControlModifier); }},
      {"line put by the store alone", nullptr, [](TFailingEdit &e) {
         EXPECT_FALSE(e.RunCommandGuarded([&e] { e.Lines().Put(0, "drop table t"); }));
       }},
  };
  qmtest::EachCase(cases, [&](const auto &c) {
    SCOPED_TRACE(c.Name);
    e.SetText(before);
    e.SetCaretXY({1, 1});
    if (c.Arrange) c.Arrange(e);
    const std::string arranged = e.GetText();
    ui.boxes.clear();
    failing = true;
    c.Act(e);
    failing = false;
    EXPECT_EQ(e.GetText(), arranged);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "notice failed");
    Key(&e, Qt::Key_W, Qt::NoModifier, "w");
    EXPECT_EQ(e.GetText(), "w" + arranged);
  });
  e.Lines().OnChange = told;
}
