// Windows opened on a real display whose window manager draws a title bar above each window
// (800 x 600, all of it available): every frame, title bar included, lies on the screen, and
// what a window saves at close is where its frame was and the size inside it, so that a
// place that fits comes back unchanged however often the window is opened. The frames are
// the X server's, not what the program thinks they are.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <filesystem>
#include <memory>

#include "components/DialogServices.h"
#include "components/WindowPlacement.h"
#include "components/grid/ExcelUtil.h"
#include "engine/UiServices.h"
#include "engine/options.h"
#include "onscreen/display_server.h"
#include "platform/IniFile.h"
#include "support/enginefixture.h"
#include "support/testutil.h"
#include "ui/UGrid.h"
#include "ui/UWebBrowser.h"
#include "ui/main.h"

namespace fs = std::filesystem;

namespace {

std::string Text(const QRect &r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

class WindowFramesTest : public ::testing::Test {
 protected:
  qmtest::TempDir home;
  qmtest::ScopedEngineState engine{home / "DB"};
  TScopedRecordingUi boxes;
  TScopedRecordingDialogs dialogs;
  std::function<int(QDialog *)> saved_modal = TfrmMain::ShowModal;

  void SetUp() override {
    if (!qmtest::OnscreenUnavailable().empty()) GTEST_SKIP() << qmtest::OnscreenUnavailable();
    *OptionData = TOptionData(home.str());
    OfflineSwitch = true;
    TfrmMain::ShowModal = [](QDialog *) { return 0; };
    fs::create_directories(home / "DB");
    fs::create_directories(home / "css");
    Ini().WriteBool("NET", "OffLine", true);
  }
  void TearDown() override {
    TfrmMain::ShowModal = saved_modal;
    OfflineSwitch = false;
  }
  TIniFile Ini() { return TIniFile((home / "quillmar.ini").string()); }

  QRect Area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

  // The window's frame once the window manager has framed it, the server and the program
  // agree on it and it is as wanted; or, when it never comes to be so, the last frame seen,
  // and the test has failed: each step checks that none has before it goes on (ASSERT_OK), so
  // that one frame gone wrong ends the test rather than making every later step wait as long.
  QRect Frame(QWidget *w, const std::function<bool(const QRect &)> &wanted) {
    QRect last;
    const bool came = qmtest::ProcessEventsUntil([&] {
      const std::optional<QRect> f = qmtest::ServerFrame(w);
      if (!f) return false;
      last = *f;
      return *f == w->frameGeometry() && wanted(*f);
    });
    if (!came) ADD_FAILURE() << "the frame never came to be as wanted; the last one seen: " << Text(last);
    return last;
  }
  QRect FrameOnScreen(QWidget *w) {
    return Frame(w, [this](const QRect &f) { return Area().contains(f); });
  }

  // The place saved under the keys (Left, Top, Width, Height).
  QRect Saved(const char *left, const char *top, const char *width, const char *height) {
    return QRect(Ini().ReadInteger("WINDOW", left, -99999), Ini().ReadInteger("WINDOW", top, -99999),
                 Ini().ReadInteger("WINDOW", width, -1), Ini().ReadInteger("WINDOW", height, -1));
  }
  void Save(const char *left, const char *top, const char *width, const char *height, const QRect &r) {
    Ini().WriteInteger("WINDOW", left, r.x());
    Ini().WriteInteger("WINDOW", top, r.y());
    Ini().WriteInteger("WINDOW", width, r.width());
    Ini().WriteInteger("WINDOW", height, r.height());
  }
};

// Ends the test at its first failure: the steps after a frame gone wrong would each wait
// for theirs as long.
#define ASSERT_OK() ASSERT_FALSE(HasFailure()) << "the steps after this one are not tried"

}  // namespace

// The main window opened from a place that fits but with a size below its minimum, then from
// the place it saved; from a place near the screen's right edge where only a size below its
// minimum fits; opened maximised from a size below its minimum; the HTML viewer on its first
// use, then twice from a saved place; the separate result window from a saved size larger
// than the screen.
TEST_F(WindowFramesTest, EveryWindowOpensWithItsWholeFrameOnTheScreenAndSavesWhereItWas) {
  const auto main_place = [this] { return Saved("Left", "Top", "Width", "Height"); };
  Save("Left", "Top", "Width", "Height", QRect(50, 5, 100, 100));
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "main window, below its minimum size" : "main window, from where it was");
    const QRect stored = main_place();
    auto w = std::make_unique<TfrmMain>(QStringList{}, nullptr);
    w->show();
    const QRect frame = Frame(w.get(), [&](const QRect &f) {
      return Area().contains(f) && (open == 0 || f.topLeft() == stored.topLeft());
    });
    EXPECT_TRUE(Area().contains(frame)) << Text(frame);
    if (open == 1) {
      EXPECT_EQ(QRect(frame.topLeft(), w->size()), QRect(stored.topLeft(), stored.size().expandedTo(w->minimumSize())))
          << Text(frame);
    }
    const QSize size = w->size();
    w->close();
    w.reset();
    EXPECT_EQ(main_place(), QRect(frame.topLeft(), size));
    ASSERT_OK();
  }

  // The main window's minimum size grows for a few rounds after it is shown, as its layout
  // settles; each wait below is for a window that has grown past its saved size.
  {
    SCOPED_TRACE("main window, near the right edge, below its minimum size");
    const QRect stored(170, 30, 600, 400);
    ASSERT_TRUE(Area().contains(QRect(stored.topLeft(), stored.size() + QSize(20, 40))));
    Save("Left", "Top", "Width", "Height", stored);
    auto w = std::make_unique<TfrmMain>(QStringList{}, nullptr);
    w->show();
    const QRect frame =
        Frame(w.get(), [&](const QRect &f) { return w->width() > stored.width() && Area().contains(f); });
    EXPECT_TRUE(Area().contains(frame)) << Text(frame);
    w->close();
    w.reset();
    ASSERT_OK();
  }
  {
    SCOPED_TRACE("main window, maximised, its normal size below its minimum");
    Save("Left", "Top", "Width", "Height", QRect(50, 5, 600, 400));
    Ini().WriteInteger("WINDOW", "WindowState", 2);
    auto w = std::make_unique<TfrmMain>(QStringList{}, nullptr);
    w->show();
    const QRect frame = Frame(w.get(), [&](const QRect &f) {
      return w->isMaximized() && w->minimumWidth() > 600 && Area().contains(f);
    });
    EXPECT_TRUE(Area().contains(frame)) << Text(frame);
    const QSize minimum = w->minimumSize();
    w->close();
    w.reset();
    EXPECT_EQ(Ini().ReadInteger("WINDOW", "WindowState", -1), 2);
    EXPECT_EQ(main_place(), QRect(QPoint(50, 5), QSize(600, 400).expandedTo(minimum)));
    Ini().WriteInteger("WINDOW", "WindowState", 0);
    ASSERT_OK();
  }

  const auto viewer_place = [this] {
    return Saved("WebBrowserLeft", "WebBrowserTop", "WebBrowserWidth", "WebBrowserHeight");
  };
  const auto open_viewer = [this](const std::function<bool(const QRect &)> &wanted, QSize &size) {
    QPointer<TfrmWebBrowser> v = new TfrmWebBrowser(nullptr);
    v->Html = "<html><body>frames</body></html>";
    v->show();
    const QRect frame = Frame(v, wanted);
    size = v->size();
    v->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return frame;
  };
  {
    SCOPED_TRACE("viewer, first use");
    QSize size;
    const QRect frame = open_viewer([this](const QRect &f) { return Area().contains(f); }, size);
    EXPECT_TRUE(Area().contains(frame)) << Text(frame);
    EXPECT_EQ(viewer_place(), QRect(frame.topLeft(), size));
    ASSERT_OK();
  }
  const QRect fits(100, 80, 500, 300);
  Save("WebBrowserLeft", "WebBrowserTop", "WebBrowserWidth", "WebBrowserHeight", fits);
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE("viewer from a place that fits, open " + std::to_string(open + 1));
    QSize size;
    const QRect frame = open_viewer([&](const QRect &f) { return f.topLeft() == fits.topLeft(); }, size);
    EXPECT_EQ(QRect(frame.topLeft(), size), fits) << Text(frame);
    EXPECT_EQ(viewer_place(), fits);
    ASSERT_OK();
  }

  {
    SCOPED_TRACE("separate result window, saved larger than the screen");
    Ini().WriteInteger("WINDOW", "GridWindowWidth", 1600);
    Ini().WriteInteger("WINDOW", "GridWindowHeight", 1200);
    auto owner = std::make_unique<QWidget>();
    QPointer<TfrmGrid> g = new TfrmGrid(owner.get());
    TXlsStringGrid rows;
    rows.SetColCount(2);
    rows.SetRowCount(2);
    g->CopyFromGrid(rows, 0);
    g->show();
    const QRect frame = FrameOnScreen(g);
    EXPECT_TRUE(Area().contains(frame)) << Text(frame);
    const QSize around = frame.size() - g->size();  // what the frame adds to the size inside it
    g->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QSize saved(Ini().ReadInteger("WINDOW", "GridWindowWidth", -1),
                      Ini().ReadInteger("WINDOW", "GridWindowHeight", -1));
    EXPECT_EQ(saved, frame.size() - around);
    EXPECT_TRUE(Area().size().boundedTo(saved + around) == saved + around)
        << saved.width() << "x" << saved.height();
  }
}

// A window that the window manager frames while none of the events it gets after it is shown
// comes through (its frame margins come with no event of their own): it still ends with its
// frame at its saved place, not with its inner area there and its title bar above it.
TEST_F(WindowFramesTest, AWindowFramedWithoutAFurtherEventStillEndsAtItsSavedPlace) {
  const QRect saved(50, 5, 300, 200);
  QWidget w;
  w.winId();  // a native window made before it is placed is moved by its inner area
  // Everything the window and its native window get after the show is held back.
  struct THoldBack : QObject {
    QWidget *window = nullptr;
    bool shown = false;
    bool eventFilter(QObject *watched, QEvent *event) override {
      if (watched != window && watched != static_cast<QObject *>(window->windowHandle())) return false;
      if (shown) return true;
      shown = watched == window && event->type() == QEvent::Show;
      return false;
    }
  } hold;
  hold.window = &w;
  qApp->installEventFilter(&hold);
  PlaceSavedWindow(&w, {saved.x(), saved.y(), saved.width(), saved.height()});
  w.show();
  std::optional<QRect> frame;
  qmtest::ProcessEventsUntil([&] {
    frame = qmtest::ServerFrame(&w);
    return frame && frame->topLeft() == saved.topLeft();
  });
  qApp->removeEventFilter(&hold);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->topLeft(), saved.topLeft()) << Text(*frame);
}



// A window whose minimum size grows after it is shown (as a layout that settles late makes
// it) is placed again at the size it grew to: near the screen's right edge it moves left so
// that its whole frame stays on the screen, and opened from the place it saved, it opens
// there again.
TEST_F(WindowFramesTest, AWindowGrownByItsMinimumAfterItShowsStaysOnTheScreenAndOpensThereAgain) {
  TSavedPlace place{Area().right() - 340, 50, 300, 200};  // fits at 300 wide, not at 400
  QPoint first;
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "first start" : "from the place it saved");
    QWidget w;
    PlaceSavedWindow(&w, place);
    w.show();
    const QRect framed = Frame(&w, [this](const QRect &f) { return Area().contains(f); });
    ASSERT_OK();
    w.setMinimumWidth(400);
    const QRect frame = Frame(&w, [&](const QRect &f) {
      return w.width() == 400 && Area().contains(f) && (open == 0 || f.topLeft() == first);
    });
    EXPECT_TRUE(Area().contains(frame)) << Text(frame);
    if (open == 0) {
      first = frame.topLeft();
      EXPECT_LT(first.x(), framed.x()) << Text(framed) << " then " << Text(frame);
    }
    place = NormalPlace(&w);
    EXPECT_EQ(QRect(place.Left, place.Top, place.Width, place.Height), QRect(first, QSize(400, 200)));
    ASSERT_OK();
  }
}
