// Where the program's windows open. Every window it places (the main window and the viewer
// from their saved places, the dialogs that keep their size, the pickers below their buttons,
// the file dialogs) lies with its whole frame, title bar included, inside the available area
// of a screen, and is no larger than that area: a window that cannot be reached by its title
// bar or its close box cannot be moved or closed.
#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

// A window's place as the settings file keeps it: the top-left corner of its frame and the
// size inside the frame (what a window's pos() and size() give). Wide enough for any
// stored value.
struct TSavedPlace {
  qint64 Left = 0, Top = 0, Width = 0, Height = 0;
};

// The top-left corner of a window of the size at At, moved left and up so that it ends
// inside the area, then right and down so that it starts inside it (a window larger than
// the area starts at its left or top edge).
QPoint KeepInsideArea(const QRect &Area, const QPoint &At, const QSize &Size);

// The frame rectangle of a window opened from a saved place, with the frame margins given,
// against the available areas of the screens and the virtual screen (all screens together).
// A size that is not positive is Default. A left edge beyond the virtual screen's width
// first comes back by that width (a monitor that was unplugged). The frame is limited to the
// size of the area that holds most of it (or, holding none, the area nearest to its corner);
// a frame that then lies wholly on the areas stays where it was saved, any other is moved
// inside that area. Without an area the frame is at 0, 0.
QRect SavedFrameRect(const TSavedPlace &Saved, const QMargins &Frame, const QSize &Default, const QList<QRect> &Areas,
                     const QRect &VirtualScreen);

// The available areas of the screens there are (the primary screen's first) and the
// virtual screen.
QList<QRect> ScreenAreas();
QRect VirtualScreenRect();

// The window's frame margins: its own once the window manager has framed it, else those of
// Near's window, else those of the last window seen framed (none before the first).
QMargins FrameMargins(const QWidget *Window, const QWidget *Near);
// The size of the window with its frame, the frame as FrameMargins gives it.
QSize FrameSize(const QWidget *Window, const QWidget *Near);

// Opens the window at its saved place (SavedFrameRect against the screens there are): now,
// by the frame it is likely to get, and again by the frame it really gets, once the window
// manager has framed it. A window shown maximised or minimised is placed once, by the
// frame it is likely to get, and takes that place when it is restored. The window's current
// size is the default.
void PlaceSavedWindow(QWidget *Window, const TSavedPlace &Saved);
// The window's normal place, to be saved: where it is, or, maximised or minimised, where it
// was before.
TSavedPlace NormalPlace(const QWidget *Window);

// Sizes a window that keeps only its size: a size that is not positive keeps the current
// one, and the frame is no larger than the available area of the screen of the window's
// owner (Owner, else its parent; without either its own screen), now and, by the frame it
// really gets, as it shows and once framed.
void ResizeSavedWindow(QWidget *Window, qint64 Width, qint64 Height, const QWidget *Owner = nullptr);

// Limits the window so that its frame fits the area and moves it to Place(its size with its
// frame): now, again as it shows (only then is its size, its layout's or its minimum, final)
// and once more when the window manager has framed it. A later call before then replaces
// the earlier one.
void PlaceWithFinalFrame(QWidget *Window, const QWidget *Near, const QRect &Area,
                         std::function<QPoint(const QSize &FrameSize)> Place);
