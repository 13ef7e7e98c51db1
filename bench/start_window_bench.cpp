// The program's first start as a user sees it, on an empty data folder: from the process's
// start to its window on the X server ("shown") and to the window holding what it settles on,
// the lock card ("painted"). Beside it, in the same run and in turns, a bare WebKitGTK window
// (this program with --bare: a view on its own fresh data folder, a static card) measured the
// same way. "Painted" is the first frame that matches the window's settled picture (read back
// from the X server until it has not changed for 2 s; a blinking caret is a few pixels).
// Run under Xvfb and a session bus (scripts/run-bench does); PALLWYN_BENCH_EXE names another
// build of the program to measure.
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "background_child.hpp"
#include "bench_row.hpp"
#include "timing_reporter.hpp"

// Last: Xlib's macros (None, Status ...) must not meet the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

extern "C" char** environ;

constexpr int kRounds = 5;
constexpr const char* kBareTitle = "bare-start";
constexpr auto kGiveUp = 20s;
constexpr auto kSettled = 2s;

const char* kBarePage =
    "<!doctype html><html><body style='margin:0;background:#1e1f24;height:100vh;display:flex;"
    "align-items:center;justify-content:center;font-family:sans-serif'>"
    "<div style='background:#2b2d33;color:#eee;padding:32px;border-radius:8px;width:320px'>"
    "<h2>Cofre</h2><input type=password style='width:100%'><button>Desbloquear</button>"
    "</div></body></html>";

// A bare WebKitGTK window: what the engine alone costs to show a page.
int run_bare(const char* data_dir) {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kBareTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  const std::string data = data_dir;
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                      (data + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kBarePage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

using Child = pallwyn::bench::BackgroundChild;

class XScreen {
 public:
  XScreen() : dpy_(XOpenDisplay(nullptr)) {
    if (dpy_) root_ = DefaultRootWindow(dpy_);
    // Windows come and go while the tree is read: a vanished one is no fault.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~XScreen() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

  // The viewable top-level window titled `title`, if there is one.
  std::optional<Window> viewable(const char* title) {
    Window root_ret = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!XQueryTree(dpy_, root_, &root_ret, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(dpy_, children[i], &attrs) || attrs.map_state != IsViewable)
        continue;
      char* name = nullptr;
      if (XFetchName(dpy_, children[i], &name) && name) {
        if (std::strcmp(name, title) == 0) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  std::vector<std::uint32_t> grab(Window w) {
    XWindowAttributes attrs;
    std::vector<std::uint32_t> px;
    if (!XGetWindowAttributes(dpy_, w, &attrs)) return px;
    XImage* img = XGetImage(dpy_, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!img) return px;
    px.resize(static_cast<std::size_t>(attrs.width) * attrs.height);
    for (int y = 0; y < attrs.height; ++y)
      std::memcpy(px.data() + static_cast<std::size_t>(y) * attrs.width,
                  img->data + y * img->bytes_per_line, static_cast<std::size_t>(attrs.width) * 4);
    XDestroyImage(img);
    return px;
  }

 private:
  ::Display* dpy_ = nullptr;
  Window root_ = 0;
};

// Under a thousandth of the pixels apart: the same picture but for a caret.
bool same_picture(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size() || a.empty()) return false;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
  return differ * 1000 < a.size();
}

struct Start {
  double shown_ms = -1;
  double painted_ms = -1;
};

struct Frame {
  double at_ms;
  std::vector<std::uint32_t> px;
};

Start measure(XScreen& x, const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const char* title) {
  Start out;
  const auto t0 = Clock::now();
  const auto ms = [&t0] {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  Child child(argv, env);
  if (!child.ok()) return out;
  std::optional<Window> win;
  while (!win && Clock::now() - t0 < kGiveUp) {
    win = x.viewable(title);
    if (!win) std::this_thread::sleep_for(2ms);
  }
  if (!win) return out;
  out.shown_ms = ms();
  // Every change of the picture, until it holds still.
  std::vector<Frame> frames;
  auto last_change = Clock::now();
  while (Clock::now() - last_change < kSettled && Clock::now() - t0 < kGiveUp) {
    const double at = ms();
    auto px = x.grab(*win);
    if (frames.empty() || px != frames.back().px) {
      if (frames.empty() || !same_picture(px, frames.back().px)) last_change = Clock::now();
      frames.push_back({at, std::move(px)});
    }
    std::this_thread::sleep_for(5ms);
  }
  if (frames.empty()) return out;
  const auto& settled = frames.back().px;
  for (const auto& f : frames) {
    if (same_picture(f.px, settled)) {
      out.painted_ms = f.at_ms;
      break;
    }
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--bare") == 0) return run_bare(argv[2]);
  XScreen x;
  if (!x.ok()) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const char* other = std::getenv("PALLWYN_BENCH_EXE");
  const std::string exe = other && *other ? other : PALLWYN_EXE;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<double> ours_shown, ours_painted, bare_shown, bare_painted;
  for (int round = 0; round < kRounds; ++round) {
    char tmpl[] = "/tmp/pallwyn-bench-start-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    const Start bare = measure(x, {self, "--bare", (dir / "bare").string()}, {}, kBareTitle);
    // A fresh data folder: the first start, no vault yet.
    const Start ours = measure(x, {exe}, {"XDG_DATA_HOME=" + (dir / "data").string()}, "Pallwyn");
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (ours.painted_ms < 0 || bare.painted_ms < 0) {
      std::fprintf(stderr, "round %d: a window never showed or settled\n", round);
      return 1;
    }
    std::printf("round %d: ours shown %.0f ms, painted %.0f ms; bare shown %.0f, painted %.0f\n",
                round, ours.shown_ms, ours.painted_ms, bare.shown_ms, bare.painted_ms);
    ours_shown.push_back(ours.shown_ms);
    ours_painted.push_back(ours.painted_ms);
    bare_shown.push_back(bare.shown_ms);
    bare_painted.push_back(bare.painted_ms);
  }
  std::vector<double> ours_gap, bare_gap;
  for (int i = 0; i < kRounds; ++i) {
    ours_gap.push_back(ours_painted[i] - ours_shown[i]);
    bare_gap.push_back(bare_painted[i] - bare_shown[i]);
  }
  std::printf("\n%s build, load %s, %d rounds (medians)\n", PALLWYN_BUILD_TYPE,
              pallwyn::bench::load_average().c_str(), kRounds);
  std::printf("process start to window shown: ours %.0f ms, bare WebKitGTK window %.0f ms\n",
              median(ours_shown), median(bare_shown));
  std::printf("process start to lock card painted: ours %.0f ms, bare page %.0f ms (ratio %.2f)\n",
              median(ours_painted), median(bare_painted),
              median(ours_painted) / median(bare_painted));
  std::printf("window shown to painted: ours %.0f ms (aim <= 1000), bare %.0f ms\n",
              median(ours_gap), median(bare_gap));
  pallwyn::bench::row("start to lock card painted, ours vs bare WebKitGTK page",
                      median(ours_painted), median(bare_painted), "ms");
  return 0;
}
