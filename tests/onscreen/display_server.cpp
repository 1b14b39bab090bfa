// Entry of the on-screen tests: starts Xvfb on a display number it picks itself (so that
// several test programs can run at once), then openbox on it, then the application object
// on that display; stops both when the tests are done.
#include "onscreen/display_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/testutil.h"

namespace qmtest {

namespace {

std::string Unavailable = "not started";

// A child process that goes with this one (a crashed test leaves no server behind).
pid_t Spawn(const std::vector<std::string> &argv, int keep_fd) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

void Stop(pid_t &pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

xcb_connection_t *Connection() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(r);
  return atom;
}

// The 32-bit values of a window's property; empty when it is not set.
std::vector<uint32_t> Cardinals(xcb_connection_t *c, xcb_window_t w, const char *name, xcb_atom_t type) {
  std::vector<uint32_t> out;
  xcb_get_property_reply_t *r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, Atom(c, name), type, 0, 16), nullptr);
  if (r && r->format == 32) {
    const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(r));
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  free(r);
  return out;
}

xcb_window_t Root(xcb_connection_t *c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// The display server and its window manager, for the life of the test program.
class TDisplay {
 public:
  TDisplay() {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb"), wm = QStandardPaths::findExecutable("openbox");
    if (xvfb.isEmpty() || wm.isEmpty()) {
      Unavailable = "Xvfb or openbox is not installed (scripts/install-deps installs both)";
      return;
    }
    // Xvfb picks a free display number and writes it to the pipe once it accepts clients.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    server_ = Spawn({xvfb.toStdString(), "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24",
                     "-nolisten", "tcp"},
                    fds[1]);
    ::close(fds[1]);
    std::string number;
    QElapsedTimer t;
    t.start();
    for (char ch = 0; t.elapsed() < HangLimit().count();) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      if (::read(fds[0], &ch, 1) != 1 || ch == '\n') break;
      number += ch;
    }
    ::close(fds[0]);
    if (number.empty()) {
      Unavailable = "Xvfb could not start a display";
      Stop(server_);
      return;
    }
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    wm_ = Spawn({wm.toStdString()}, -1);
  }
  ~TDisplay() {
    Stop(wm_);
    Stop(server_);
  }
  bool Started() const { return !display_.empty(); }

  // After the application object is made: waits till the window manager has said that it
  // runs (its check window on the root window).
  void AwaitWindowManager() {
    xcb_connection_t *c = Connection();
    if (!c) {
      Unavailable = "the application did not open the display " + display_;
      return;
    }
    const bool running = ProcessEventsUntil([&] {
      int status = 0;
      if (::waitpid(wm_, &status, WNOHANG) == wm_) return true;  // ended: judged below
      return !Cardinals(c, Root(c), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty();
    });
    if (running && !Cardinals(c, Root(c), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty())
      Unavailable.clear();
    else
      Unavailable = "openbox did not start on " + display_;
  }

 private:
  pid_t server_ = -1, wm_ = -1;
  std::string display_;
};

}  // namespace

const std::string &OnscreenUnavailable() { return Unavailable; }

bool ProcessEventsUntil(const std::function<bool()> &cond) {
  QElapsedTimer t;
  t.start();
  const qint64 limit = HangLimit().count();
  while (!cond()) {
    if (t.elapsed() > limit) return false;
    QTest::qWait(10);  // events processed meanwhile
  }
  return true;
}

std::optional<QRect> ServerFrame(const QWidget *window) {
  xcb_connection_t *c = Connection();
  if (!c || !window->windowHandle()) return std::nullopt;
  const auto w = static_cast<xcb_window_t>(window->winId());
  xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  free(a);
  const std::vector<uint32_t> extents = Cardinals(c, w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
  if (!viewable || extents.size() != 4) return std::nullopt;
  xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
  xcb_translate_coordinates_reply_t *at =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, Root(c), 0, 0), nullptr);
  std::optional<QRect> frame;
  if (g && at) {
    const int left = static_cast<int>(extents[0]), right = static_cast<int>(extents[1]),
              top = static_cast<int>(extents[2]), bottom = static_cast<int>(extents[3]);
    frame = QRect(at->dst_x - left, at->dst_y - top, g->width + left + right, g->height + top + bottom);
  }
  free(g);
  free(at);
  return frame;
}

}  // namespace qmtest

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Destroyed after the application object, which holds a connection to the display.
  qmtest::TDisplay display;
  if (!display.Started()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the browser control needs it
  QApplication app(argc, argv);
  if (display.Started()) display.AwaitWindowManager();
  return RUN_ALL_TESTS();
}
