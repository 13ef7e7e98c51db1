#include "harness/x_watch.hpp"

#include <X11/Xlib.h>
#include <poll.h>

#include <sstream>

namespace pallwyn::test {

namespace {

::Display* dpy(void* p) { return static_cast<::Display*>(p); }

}  // namespace

RootWatch::RootWatch(const std::string& display) : display_(display) {
  watcher_ = XOpenDisplay(display.c_str());
  querier_ = XOpenDisplay(display.c_str());
  if (!watcher_ || !querier_) {
    error_ = "cannot open the X display " + display;
    return;
  }
  // Only one client may take the presses of a window: the root has none on a desktop without
  // a window manager.
  XSelectInput(dpy(watcher_), DefaultRootWindow(dpy(watcher_)),
               ButtonPressMask | ButtonReleaseMask);
  XSync(dpy(watcher_), False);
  thread_ = std::thread([this] { run(); });
}

RootWatch::~RootWatch() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (watcher_) XCloseDisplay(dpy(watcher_));
  if (querier_) XCloseDisplay(dpy(querier_));
}

void RootWatch::run() {
  ::Display* x = dpy(watcher_);
  pollfd p{ConnectionNumber(x), POLLIN, 0};
  while (!stop_) {
    while (XPending(x) > 0) {
      XEvent e;
      XNextEvent(x, &e);
      if (e.type != ButtonPress) continue;
      std::lock_guard lock(mutex_);
      presses_.push_back({static_cast<int>(e.xbutton.button), e.xbutton.x_root, e.xbutton.y_root});
    }
    if (poll(&p, 1, 50) < 0) break;
  }
}

std::optional<std::pair<int, int>> RootWatch::pointer() const {
  if (!querier_) return std::nullopt;
  ::Display* x = dpy(querier_);
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rx, &ry, &wx, &wy, &mask))
    return std::nullopt;
  return std::pair{rx, ry};
}

bool RootWatch::pointer_becomes(int x, int y, std::chrono::seconds limit,
                                std::pair<int, int>* last) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto at = pointer();
    if (at && last) *last = *at;
    if (at && at->first == x && at->second == y) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::vector<RootWatch::Press> RootWatch::presses() const {
  std::lock_guard lock(mutex_);
  return presses_;
}

std::optional<RootWatch::Press> RootWatch::wait_press(int button, std::size_t after,
                                                      std::chrono::seconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = after; i < presses_.size(); ++i)
        if (presses_[i].button == button) return presses_[i];
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string RootWatch::describe() const {
  std::ostringstream s;
  s << "presses seen on " << display_ << ":";
  for (const Press& p : presses())
    s << " [button " << p.button << " at " << p.x << "," << p.y << "]";
  if (const auto at = pointer()) s << "; pointer at " << at->first << "," << at->second;
  return s.str();
}

}  // namespace pallwyn::test
