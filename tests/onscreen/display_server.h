// The tests of this folder run on a display server of their own (Xvfb, 800 x 600) with a
// window manager that frames windows with a title bar (openbox), started before the
// application object. Where either cannot start, the tests skip and say why.
#pragma once

#include <QRect>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace qmtest {

// Empty when the display and its window manager are running; else why they are not.
const std::string &OnscreenUnavailable();

// A window's frame as the X server has it: the top-level window's place on the root window
// grown by the frame extents the window manager has set on it. None while the window is not
// viewable or not framed yet.
std::optional<QRect> ServerFrame(const QWidget *window);

// Processes events until cond holds, at most the tests' hang limit, which only ends a wait
// for what never comes. True when it held.
bool ProcessEventsUntil(const std::function<bool()> &cond);

}  // namespace qmtest
