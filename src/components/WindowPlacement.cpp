#include "components/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// The start of a span of the length at At, moved back so that it ends inside the span
// [begin, begin + extent), then forward so that it starts inside it.
qint64 KeepInside(qint64 at, qint64 length, qint64 begin, qint64 extent) {
  if (at + length > begin + extent) at = begin + extent - length;
  return std::max(at, begin);
}

// How far a point lies from the area, in both directions together.
qint64 Distance(qint64 x, qint64 y, const QRect &area) {
  auto away = [](qint64 v, qint64 lo, qint64 hi) { return v < lo ? lo - v : v > hi ? v - hi : 0; };
  return away(x, area.left(), area.right()) + away(y, area.top(), area.bottom());
}

// How much of the span [at, at + length) lies on [begin, begin + extent).
qint64 Overlap(qint64 at, qint64 length, qint64 begin, qint64 extent) {
  return std::max<qint64>(0, std::min(at + length, begin + extent) - std::max(at, begin));
}

// While the window manager is still putting its frame round the window (the frame not yet
// sized), the margins reported can be less than none: no frame yet.
QMargins OwnFrame(const QWidget *window) {
  const QWindow *handle = window->windowHandle();
  const QMargins frame = handle ? handle->frameMargins() : QMargins();
  return std::min({frame.left(), frame.top(), frame.right(), frame.bottom()}) < 0 ? QMargins() : frame;
}

bool IsNormal(const QWidget *window) {
  return !(window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

// The frame of the last window seen framed: a window not framed yet most likely gets the same.
QMargins LastFrame;

// Where the window's frame is: its inner area less the frame it has (none before it is framed).
QPoint FrameTopLeft(const QWidget *window) {
  const QMargins frame = OwnFrame(window);
  return window->geometry().topLeft() - QPoint(frame.left(), frame.top());
}

// Where the window is, as it would be saved.
TSavedPlace PlaceNow(const QWidget *window) {
  const QPoint at = FrameTopLeft(window);
  return {at.x(), at.y(), window->width(), window->height()};
}

// Puts the window's frame, of the margins given, at the point. A window already framed is
// moved by its inner area, which does not depend on how the frame is passed on to the
// window manager; one not framed yet is moved as a window manager takes a first place.
void MoveFrameTo(QWidget *window, const QPoint &at, const QMargins &frame) {
  if (OwnFrame(window).isNull())
    window->move(at);
  else
    window->setGeometry(QRect(at + QPoint(frame.left(), frame.top()), window->size()));
}

// Makes the window, with the frame given, no larger than the area.
void FitIntoArea(QWidget *window, const QRect &area, const QMargins &frame) {
  const QSize whole = window->size().grownBy(frame);
  if (whole.width() > area.width() || whole.height() > area.height())
    window->resize(whole.boundedTo(area.size()).shrunkBy(frame).expandedTo(QSize(1, 1)));
}

// Keeps a window placed: places it when asked, again as it shows and once more when the window
// manager has framed it, by the frame it then has (a window manager frames a window only
// after it is shown, so the frame a window will have is a guess till then), or where the frame
// did not land where it was put (a window whose native window was made before it was placed
// is moved by its inner area until it is framed: its title bar would be where the top of the
// frame was meant to be). Remembers the window's normal place meanwhile, which a maximised
// window no longer shows. A window manager may frame a shown window without any event after
// it that the window gets (its frame margins come with no event of their own), and the first
// margins reported may be those of a frame it has not finished, so a shown window is also
// looked at again a little later, more and more rarely, a bounded number of times.
class TWindowPlacer : public QObject {
 public:
  using TPlace = std::function<void(QWidget *window, const QMargins &frame)>;

  static TWindowPlacer *Of(QWidget *window, bool create) {
    auto *placer = window->findChild<TWindowPlacer *>(Name(), Qt::FindDirectChildrenOnly);
    if (!placer && create) placer = new TWindowPlacer(window);
    return placer;
  }

  void Place(const QWidget *near, TPlace place) {
    near_ = near;
    place_ = std::move(place);
    framed_ = false;
    tries_ = replaced_ = 0;
    Apply();
    AwaitFrame();
  }

  const TSavedPlace &Normal() const { return normal_; }

  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *window = static_cast<QWidget *>(parent());
    if (applying_ || !place_) return false;
    // A window whose frame is put round it where its inner area already is gets no move; it
    // is framed by the time it is first shown on the screen.
    if (watched == handle_) {
      if (event->type() == QEvent::Expose) CheckFrame(window);
      return false;
    }
    if (watched != window) return false;
    switch (event->type()) {
      case QEvent::Show:
        WatchHandle(window);
        // Shown maximised or minimised, the window keeps the place it was given: moved or
        // resized now, or as the window manager frames it (when it may report the window as
        // normal for a moment), it would no longer be maximised.
        if (!framed_) {
          if (IsNormal(window))
            Apply();
          else
            framed_ = true;
        }
        tries_ = replaced_ = 0;
        AwaitFrame();
        break;
      case QEvent::Hide:
        recheck_.stop();
        break;
      case QEvent::WinIdChange:
        // A window made anew (for the browser control's drawing) is framed anew.
        WatchHandle(window);
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowStateChange:
        if (!IsNormal(window) || !window->isVisible()) break;
        normal_ = PlaceNow(window);
        CheckFrame(window);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  explicit TWindowPlacer(QWidget *window) : QObject(window) {
    setObjectName(Name());
    window->installEventFilter(this);
    WatchHandle(window);
    recheck_.setSingleShot(true);
    connect(&recheck_, &QTimer::timeout, this, [this] {
      CheckFrame(static_cast<QWidget *>(parent()));
      AwaitFrame();
    });
  }
  static QString Name() { return QStringLiteral("qmWindowPlacer"); }

  void WatchHandle(QWidget *window) {
    QWindow *handle = window->windowHandle();
    if (!handle || handle == handle_) return;
    handle_ = handle;
    handle->installEventFilter(this);
  }

  // Looks at the frame again a little later while the window is shown: first after 20 ms,
  // each time twice as late up to half a second, at most 60 times (some half a minute; a
  // window no window manager frames stays where it was put).
  void AwaitFrame() {
    auto *window = static_cast<QWidget *>(parent());
    if (!place_ || !window->isVisible() || !IsNormal(window) || tries_ >= 60) {
      recheck_.stop();
      return;
    }
    recheck_.start(std::min(20 << std::min(tries_, 5), 500));
    ++tries_;
  }

  // Whether the window has grown past the size it was placed at because its minimum size
  // grew (its layout settling after it was shown), and has not been moved since: placed at
  // the smaller size, it would no longer be where that place puts a window of its size
  // (partly off the screen, and saved where the next start does not leave it). A window the
  // user has made larger is not at its minimum; one the user has moved is not where its frame
  // put it (before it is framed, it cannot have been moved).
  bool GrownByItsMinimum(const QWidget *window) const {
    const QSize now = window->size(), least = window->minimumSize();
    const bool wider = now.width() > size_.width() && now.width() == least.width();
    const bool higher = now.height() > size_.height() && now.height() == least.height();
    return (wider || higher) && (!framed_ || window->geometry().topLeft() == kept_);
  }

  // Once the window is framed: placed again unless it was placed by the frame it has and
  // the frame is where it was put, which makes it framed. A framed window whose margins then
  // change (the frame it was placed by was one the window manager had not finished) is
  // placed again if its inner area is still where it was put (not moved since). At most a
  // few times a show: a window manager that keeps the frame elsewhere is not fought. A
  // window grown by its minimum is placed again at its new size each time it grows, which
  // ends as the minimum stops growing.
  void CheckFrame(QWidget *window) {
    if (!IsNormal(window) || !window->isVisible()) return;
    const QMargins own = OwnFrame(window);
    if (own.isNull()) return;
    if (GrownByItsMinimum(window)) {
      Apply();
      return;
    }
    const bool again = framed_ ? own != used_ && window->geometry().topLeft() == inner_
                               : own != used_ || FrameTopLeft(window) != at_;
    if (again && replaced_ < 5) {
      ++replaced_;
      Apply();
    } else {
      framed_ = true;
      kept_ = window->geometry().topLeft();
    }
  }

  void Apply() {
    auto *window = static_cast<QWidget *>(parent());
    // The minimum size of a window with a layout is set as it shows; set now, so that the
    // window is placed at the size it will have, not moved as it grows to it.
    window->ensurePolished();
    if (QLayout *layout = window->layout()) layout->activate();
    used_ = FrameMargins(window, near_);
    framed_ = false;
    applying_ = true;
    place_(window, used_);
    applying_ = false;
    at_ = FrameTopLeft(window);
    inner_ = window->geometry().topLeft();
    kept_ = inner_;
    size_ = window->size();
    normal_ = PlaceNow(window);
    const QMargins own = OwnFrame(window);
    if (!own.isNull()) LastFrame = own;
  }

  QPointer<const QWidget> near_;
  QPointer<QWindow> handle_;
  TPlace place_;
  QMargins used_;
  QPoint at_;     // where the frame was put
  QPoint inner_;  // where the inner area was put
  QSize size_;    // the size it was placed at
  QPoint kept_;   // where the inner area was put, or, once framed, where the frame put it
  TSavedPlace normal_;
  bool framed_ = false;
  bool applying_ = false;
  QTimer recheck_;
  int tries_ = 0;     // looks at the frame since the window was last shown or placed
  int replaced_ = 0;  // places again since then, by the frame it had
};

}  // namespace

QPoint KeepInsideArea(const QRect &Area, const QPoint &At, const QSize &Size) {
  return QPoint(static_cast<int>(KeepInside(At.x(), Size.width(), Area.left(), Area.width())),
                static_cast<int>(KeepInside(At.y(), Size.height(), Area.top(), Area.height())));
}

QRect SavedFrameRect(const TSavedPlace &Saved, const QMargins &Frame, const QSize &Default, const QList<QRect> &Areas,
                     const QRect &VirtualScreen) {
  auto inner = [](qint64 v, int fallback) { return std::clamp<qint64>(v > 0 ? v : fallback, 1, QWIDGETSIZE_MAX); };
  const qint64 frame_w = Frame.left() + Frame.right(), frame_h = Frame.top() + Frame.bottom();
  qint64 w = inner(Saved.Width, Default.width()) + frame_w, h = inner(Saved.Height, Default.height()) + frame_h;
  qint64 left = Saved.Left, top = Saved.Top;
  if (left > VirtualScreen.width()) left -= VirtualScreen.width();

  const QRect *area = nullptr;
  qint64 most = 0;
  for (const QRect &a : Areas) {
    const qint64 on = Overlap(left, w, a.left(), a.width()) * Overlap(top, h, a.top(), a.height());
    if (on > most) area = &a, most = on;
  }
  if (!area)
    for (const QRect &a : Areas)
      if (!a.isEmpty() && (!area || Distance(left, top, a) < Distance(left, top, *area))) area = &a;
  if (!area) return QRect(0, 0, static_cast<int>(w), static_cast<int>(h));

  // At least one pixel inside the frame, even where the frame alone would not fit.
  w = std::max(std::min<qint64>(w, area->width()), frame_w + 1);
  h = std::max(std::min<qint64>(h, area->height()), frame_h + 1);
  // A frame on the chosen area is no larger than it, so its corners fit in an int.
  bool on_screen = Overlap(left, w, area->left(), area->width()) > 0 && Overlap(top, h, area->top(), area->height()) > 0;
  if (on_screen) {
    QRegion screens;
    for (const QRect &a : Areas) screens += a;
    on_screen = QRegion(QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(w), static_cast<int>(h)))
                    .subtracted(screens)
                    .isEmpty();
  }
  if (!on_screen) {
    left = KeepInside(left, w, area->left(), area->width());
    top = KeepInside(top, h, area->top(), area->height());
  }
  return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(w), static_cast<int>(h));
}

QList<QRect> ScreenAreas() {
  QList<QRect> areas;
  QScreen *primary = QGuiApplication::primaryScreen();
  if (primary) areas.push_back(primary->availableGeometry());
  for (QScreen *s : QGuiApplication::screens())
    if (s != primary) areas.push_back(s->availableGeometry());
  return areas;
}

QRect VirtualScreenRect() {
  QScreen *primary = QGuiApplication::primaryScreen();
  return primary ? primary->virtualGeometry() : QRect();
}

QMargins FrameMargins(const QWidget *Window, const QWidget *Near) {
  QMargins frame = OwnFrame(Window);
  if (frame.isNull() && Near) frame = OwnFrame(Near->window());
  return frame.isNull() ? LastFrame : frame;
}

QSize FrameSize(const QWidget *Window, const QWidget *Near) { return Window->size().grownBy(FrameMargins(Window, Near)); }

void PlaceSavedWindow(QWidget *Window, const TSavedPlace &Saved) {
  const QSize fallback = Window->size();
  TWindowPlacer::Of(Window, true)->Place(nullptr, [Saved, fallback](QWidget *window, const QMargins &frame) {
    const QList<QRect> areas = ScreenAreas();
    const QRect virtual_screen = VirtualScreenRect();
    const QRect r = SavedFrameRect(Saved, frame, fallback, areas, virtual_screen);
    window->resize(r.size().shrunkBy(frame));
    // A window cannot be smaller than its minimum size: it is placed as large as it is.
    const QRect placed = SavedFrameRect({r.left(), r.top(), window->width(), window->height()}, frame, fallback, areas,
                                        virtual_screen);
    MoveFrameTo(window, placed.topLeft(), frame);
  });
}

TSavedPlace NormalPlace(const QWidget *Window) {
  if (IsNormal(Window)) return PlaceNow(Window);
  TSavedPlace normal;
  if (auto *placer = TWindowPlacer::Of(const_cast<QWidget *>(Window), false)) {
    normal = placer->Normal();
  } else {
    const QRect r = Window->normalGeometry();
    const QMargins frame = OwnFrame(Window);
    normal = {r.left() - frame.left(), r.top() - frame.top(), r.width(), r.height()};
  }
  // The minimum may have grown while the window was maximised or minimised (its layout
  // settles after it is shown); restored, it would be that large.
  normal.Width = std::max<qint64>(normal.Width, Window->minimumWidth());
  normal.Height = std::max<qint64>(normal.Height, Window->minimumHeight());
  return normal;
}

void ResizeSavedWindow(QWidget *Window, qint64 Width, qint64 Height, const QWidget *Owner) {
  if (!Owner) Owner = Window->parentWidget();
  QScreen *screen = Owner ? Owner->screen() : Window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QMargins frame = FrameMargins(Window, Owner);
  const QRect r = SavedFrameRect({area.left(), area.top(), Width, Height}, frame, Window->size(), {area}, area);
  Window->resize(r.size().shrunkBy(frame));
  // Where it opens is the window manager's choice; that it fits is kept by the frame it gets.
  TWindowPlacer::Of(Window, true)->Place(Owner, [area](QWidget *window, const QMargins &frame) {
    FitIntoArea(window, area, frame);
  });
}

void PlaceWithFinalFrame(QWidget *Window, const QWidget *Near, const QRect &Area,
                         std::function<QPoint(const QSize &)> Place) {
  TWindowPlacer::Of(Window, true)->Place(Near, [Area, Place = std::move(Place)](QWidget *window, const QMargins &frame) {
    FitIntoArea(window, Area, frame);
    MoveFrameTo(window, Place(window->size().grownBy(frame)), frame);
  });
}
