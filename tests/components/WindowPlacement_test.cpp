// Where windows open from their saved places: judged against screens of known size, and on
// real windows of the test platform, which frames its windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <limits>

#include "components/WindowPlacement.h"

namespace {

constexpr qint64 kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();

std::string Text(const QRect &r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

}  // namespace

// Two screens: a 1280 x 1024 primary screen whose bottom 40 pixels are a task bar and a
// 1920 x 1080 screen to its right; and an 800 x 600 screen. Frames as a common window manager
// draws them: a 20-pixel title bar, 1-pixel sides and a 5-pixel bottom edge, 802 x 625 around
// a saved 800 x 600.
TEST(SavedFrameRect, TheWholeFrameLiesOnAScreenAndAPlaceThatFitsIsKept) {
  const QRect primary(0, 0, 1280, 984), second(1280, 0, 1920, 1080), small(0, 0, 800, 600);
  const QList<QRect> two = {primary, second}, one = {primary}, laptop = {small}, none;
  const QRect two_virtual(0, 0, 3200, 1080), one_virtual(0, 0, 1280, 1024), laptop_virtual = small, no_virtual;
  const QMargins framed(1, 20, 1, 5), unframed;
  const QSize fallback(900, 640);
  struct Case {
    const char *what;
    TSavedPlace saved;
    const QMargins &frame;
    const QList<QRect> &areas;
    const QRect &virtual_screen;
    QRect expected;  // the frame
  };
  const Case cases[] = {
      {"on the primary screen: as saved", {40, 30, 800, 600}, framed, one, one_virtual, {40, 30, 802, 625}},
      {"on the second screen: as saved", {1500, 100, 800, 600}, framed, two, two_virtual, {1500, 100, 802, 625}},
      {"across both screens: as saved", {1000, 100, 800, 600}, framed, two, two_virtual, {1000, 100, 802, 625}},
      {"filling the area exactly", {0, 0, 1278, 959}, framed, one, one_virtual, {0, 0, 1280, 984}},
      {"no frame known yet", {40, 30, 800, 600}, unframed, one, one_virtual, {40, 30, 800, 600}},
      {"partly below the task bar", {40, 900, 800, 600}, framed, one, one_virtual, {40, 359, 802, 625}},
      {"title bar above the screen", {40, -100, 800, 600}, framed, one, one_virtual, {40, 0, 802, 625}},
      {"the second screen unplugged", {1500, 100, 800, 600}, framed, one, one_virtual, {220, 100, 802, 625}},
      {"beyond the virtual screen", {1300, 100, 800, 600}, framed, one, one_virtual, {20, 100, 802, 625}},
      {"far beyond it", {100000, 100, 800, 600}, framed, one, one_virtual, {478, 100, 802, 625}},
      {"far below", {40, 90000, 800, 600}, framed, one, one_virtual, {40, 359, 802, 625}},
      {"far above and left", {-5000, -5000, 800, 600}, framed, one, one_virtual, {0, 0, 802, 625}},
      {"below the second screen", {2000, 1500, 800, 600}, framed, two, two_virtual, {2000, 455, 802, 625}},
      {"larger than the area", {0, 0, 1500, 1200}, framed, one, one_virtual, {0, 0, 1280, 984}},
      {"saved on a larger screen", {0, 0, 1000, 700}, framed, laptop, laptop_virtual, {0, 0, 800, 600}},
      {"larger than the area and off it", {-5000, 50, 2000, 1500}, framed, one, one_virtual, {0, 0, 1280, 984}},
      {"2147483647 everywhere", {kMax, kMax, kMax, kMax}, framed, one, one_virtual, {0, 0, 1280, 984}},
      {"left and width 2147483647", {kMax, 30, kMax, 400}, framed, one, one_virtual, {0, 30, 1280, 425}},
      {"zero sizes: the default", {40, 30, 0, 0}, framed, one, one_virtual, {40, 30, 902, 665}},
      {"the smallest values", {kMin, kMin, kMin, kMin}, framed, one, one_virtual, {0, 0, 902, 665}},
      {"negative sizes", {40, 30, -1, -500}, framed, one, one_virtual, {40, 30, 902, 665}},
      {"no screen", {40, 30, 800, 600}, framed, none, no_virtual, {0, 0, 802, 625}},
  };
  for (const Case &c : cases) {
    const QRect r = SavedFrameRect(c.saved, c.frame, fallback, c.areas, c.virtual_screen);
    EXPECT_EQ(r, c.expected) << c.what << ": " << Text(r);
  }
}

// A shown window: its frame lies on the screen (800 x 800 here, all of it available), a place
// that fits is kept, and what would be saved back is where the window is; maximised, the window
// fills the screen and keeps a normal place that fits.
TEST(PlaceSavedWindow, AShownWindowHasAllOfItsFrameOnTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    const char *what;
    TSavedPlace saved;
    bool kept;
  } cases[] = {
      {"fits", {40, 30, 500, 400}, true},
      {"2147483647 everywhere", {kMax, kMax, kMax, kMax}, false},
      {"far off", {-5000, 90000, 500, 400}, false},
      {"larger than the screen", {0, 0, area.width() + 100, area.height() + 100}, false},
      {"zero sizes", {40, 30, 0, 0}, false},
      {"negative sizes", {kMin, 30, kMin, -5}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QWidget w;
    w.resize(300, 200);
    PlaceSavedWindow(&w, c.saved);
    w.show();
    QApplication::processEvents();
    if (w.windowHandle()->frameMargins().isNull()) GTEST_SKIP() << "this platform does not frame its windows";
    const QRect frame = w.frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << Text(frame);
    if (c.kept) {
      EXPECT_EQ(frame.topLeft(), QPoint(static_cast<int>(c.saved.Left), static_cast<int>(c.saved.Top)));
      EXPECT_EQ(w.size(), QSize(static_cast<int>(c.saved.Width), static_cast<int>(c.saved.Height)));
    }
    const TSavedPlace back = NormalPlace(&w);
    EXPECT_EQ(QRect(QPoint(static_cast<int>(back.Left), static_cast<int>(back.Top)), QSize(static_cast<int>(back.Width), static_cast<int>(back.Height))),
              QRect(frame.topLeft(), w.size()));
  }

  QWidget maximised;
  PlaceSavedWindow(&maximised, {kMax, kMax, kMax, kMax});
  maximised.setWindowState(Qt::WindowMaximized);
  maximised.show();
  QApplication::processEvents();
  EXPECT_EQ(maximised.frameGeometry(), area);
  const TSavedPlace normal = NormalPlace(&maximised);
  EXPECT_TRUE(area.contains(QRect(static_cast<int>(normal.Left), static_cast<int>(normal.Top),
                                  static_cast<int>(normal.Width), static_cast<int>(normal.Height))))
      << normal.Left << "," << normal.Top << " " << normal.Width << "x" << normal.Height;
}

// A window saved smaller than its layout allows grows to its minimum size: it is placed by the
// size it then has, so that the grown frame, too, lies on the screen, and saves that place. Placed
// in a corner, where the saved size would fit and the grown one would not; shown normal, and
// shown maximised (placed once, before it shows) and then restored.
TEST(PlaceSavedWindow, AWindowSavedBelowItsMinimumIsPlacedAtItsGrownSize) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  for (const bool maximised : {false, true}) {
    SCOPED_TRACE(maximised ? "shown maximised, then restored" : "shown normal");
    QWidget w;
    auto *layout = new QVBoxLayout(&w);
    auto *inside = new QWidget;
    inside->setMinimumSize(400, 300);
    layout->addWidget(inside);
    PlaceSavedWindow(&w, {area.right() - 120, area.bottom() - 90, 60, 40});
    if (maximised) {
      w.showMaximized();
      QApplication::processEvents();
      w.showNormal();
    } else {
      w.show();
    }
    QApplication::processEvents();
    if (w.windowHandle()->frameMargins().isNull()) GTEST_SKIP() << "this platform does not frame its windows";
    EXPECT_GE(w.width(), 400);
    EXPECT_TRUE(area.contains(w.frameGeometry())) << Text(w.frameGeometry());
    const TSavedPlace back = NormalPlace(&w);
    EXPECT_EQ(QRect(static_cast<int>(back.Left), static_cast<int>(back.Top), static_cast<int>(back.Width),
                    static_cast<int>(back.Height)),
              QRect(w.frameGeometry().topLeft(), w.size()));
  }
}
