#pragma once
// What the desktop-tab benchmarks share: the window on a workspace of one connection, what the
// window shows read from its X screen (the window draws a tab's picture itself, over the page),
// and key-to-screen in the tab against the same keys injected with XTest into the served X
// server, both timed to the xterm's next change on the screen.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_row.hpp"
#include "desktop_page_scripts.hpp"
#include "harness/page.hpp"
#include "harness/rdp_harness.hpp"
#include "harness/screen.hpp"
#include "harness/temp_dir.hpp"
#include "process_cpu.hpp"
#include "program_options.hpp"

// Last: Xlib's macros (None, Status ...) must not meet the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "x_test_pattern.hpp"

namespace pallwyn::bench {

inline double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

// Wall-clock milliseconds, the page's performance.timeOrigin + now() scale.
inline double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A workspace whose one project holds `connection`, in the data folder `data`.
inline void write_workspace(const std::filesystem::path& data, const Json& connection) {
  const Json workspace = {
      {"version", 1},
      {"projects",
       Json::array({{{"id", "p1"}, {"name", "B"}, {"nodes", Json::array({connection})}}})}};
  std::filesystem::create_directories(data / "com.pallwyn.app");
  test::write_file(data / "com.pallwyn.app" / "workspace.json", workspace.dump());
}

// The window at benchmark size with a new vault, in Portuguese, past the lock screen.
inline test::Outcome<void> open_window(test::Page& page) {
  if (!page.ok()) return std::unexpected(page.error());
  (void)page.driver().set_script_timeout(120000);
  (void)page.resize(1600, 1000);
  return page.pass_lock_screen({.password = "bench master password", .portuguese = true});
}

// A box of the X screen.
struct ScreenBox {
  int x = 0, y = 0, width = 1, height = 1;
};

// Where the tab shows the desktop box (desktop pixels) on the screen of `display`, scaled as
// the page scales its canvas.
inline std::optional<ScreenBox> desktop_box_on_screen(test::Page& page, const std::string& display,
                                                      int x, int y, int width, int height) {
  const auto origin = test::window_origin(display);
  if (!origin) return std::fprintf(stderr, "%s\n", origin.error().c_str()), std::nullopt;
  auto r = page.js(R"(const [x, y, w, h] = arguments;
    const c = document.querySelector('canvas.desktop-canvas');
    const r = c.getBoundingClientRect();
    const s = Math.min(r.width / c.width, r.height / c.height);
    const ox = r.left + (r.width - c.width * s) / 2, oy = r.top + (r.height - c.height * s) / 2;
    return [Math.floor(ox + x * s), Math.floor(oy + y * s),
            Math.max(1, Math.round(w * s)), Math.max(1, Math.round(h * s))];)",
                   Json::array({x, y, width, height}));
  if (!r || !r->is_array()) return std::nullopt;
  return ScreenBox{origin->first + (*r)[0].get<int>(), origin->second + (*r)[1].get<int>(),
                   (*r)[2].get<int>(), (*r)[3].get<int>()};
}

// A box of the screen read every millisecond: when its pixels changed (wall-clock ms).
class ScreenWatch {
 public:
  ScreenWatch(std::string display, ScreenBox box)
      : poller_(std::move(display), box.x, box.y, box.width, box.height, [this](::XImage* img) {
          std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the box's bytes
          const std::size_t n = std::size_t(img->bytes_per_line) * img->height;
          for (std::size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<unsigned char>(img->data[i])) * 1099511628211ull;
          if (!first_ && h != last_) {
            std::lock_guard lock(mutex_);
            changes_.push_back(now_ms());
          }
          last_ = h;
          first_ = false;
        }) {}
  bool start() { return poller_.start(); }
  void stop() { poller_.stop(); }
  // The first change at or after `t0`, waiting at most `patience`; negative when none came.
  double first_change_after(double t0, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(mutex_);
        for (double t : changes_)
          if (t >= t0) return t;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
  }

 private:
  std::uint64_t last_ = 0;
  bool first_ = true;
  std::mutex mutex_;
  std::vector<double> changes_;
  ScreenPoller poller_;  // last: its thread stops before what it writes goes
};

// An Xvfb of its own, `width` x `height`, for a reference viewer; the display number is its
// own choice.
struct OwnXvfb {
  test::BackgroundProcess process;
  std::string display;
  OwnXvfb(const std::filesystem::path& dir, int width, int height) {
    const auto number = dir / "viewer.display";
    process = test::BackgroundProcess(
        {"/bin/sh", "-c",
         "exec /usr/bin/Xvfb -displayfd 3 -nolisten tcp -screen 0 " + std::to_string(width) + "x" +
             std::to_string(height) + "x24 3>'" + number.string() + "'"},
        dir / "viewer-xvfb.log");
    for (int i = 0; i < 400 && display.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      auto text = std::filesystem::exists(number) ? test::read_file(number) : std::string();
      if (!text.empty() && text.back() == '\n') display = ":" + text.substr(0, text.size() - 1);
    }
  }
};

// The X server that serves `display` (":N" or ":N.S"): the process whose program name starts
// with "X" and that was given ":N" on its command line; -1 when there is none such (a server
// started with -displayfd, say: its starter knows it).
inline long x_server_pid(const std::string& display) {
  const std::string want = display.substr(0, display.find('.', display.find(':')));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = test::read_file(entry.path() / "cmdline");
    std::vector<std::string> argv;
    for (std::size_t at = 0; at < cmdline.size();) {
      const std::size_t end = std::min(cmdline.find('\0', at), cmdline.size());
      argv.push_back(cmdline.substr(at, end - at));
      at = end + 1;
    }
    if (argv.empty()) continue;
    const std::string program = std::filesystem::path(argv[0]).filename().string();
    if (program.empty() || program[0] != 'X') continue;
    if (std::find(argv.begin() + 1, argv.end(), want) != argv.end()) return std::stol(name);
  }
  return -1;
}

// Distinct marker pictures (x_test_pattern.hpp) per second shown on `display`, the markers read
// at `first` and `last` every millisecond for `measure` after `settle` (the fewer changes of
// the two: a picture counts once it is whole), the CPU seconds per second that `exe` and the
// processes it started used meanwhile, and those of the client's X server `x_server` (a pid,
// -1 for none): putting a picture on the screen is part of what showing it costs.
struct ShownRate {
  double pictures = 0;     // per second
  double cpu = 0;          // seconds per second, the client's processes
  double x_cpu = 0;        // seconds per second, its X server
  bool x_counted = false;  // an X server was found and counted
  double cpu_ms_per_picture() const { return pictures > 0 ? (cpu + x_cpu) * 1000 / pictures : 0; }
};
// `window`, when given, is called as the measurement starts (true) and ends (false), so that
// figures taken beside it (the server's CPU, the pattern's frames) cover the same time.
inline ShownRate marker_rate(const std::string& display, ScreenBox first, ScreenBox last,
                             std::chrono::seconds settle, std::chrono::seconds measure,
                             const std::filesystem::path& exe,
                             const std::function<void(bool)>& window = {}, long x_server = -1) {
  MarkerWatch a(display, first.x, first.y), b(display, last.x, last.y);
  if (!a.start() || !b.start()) return {};
  std::this_thread::sleep_for(settle);
  const auto a0 = a.changes(), b0 = b.changes();
  const TreeCpu cpu(exe);
  const double x0 = x_server > 0 ? process_seconds(x_server) : 0;
  if (window) window(true);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(measure);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto changes = std::min(a.changes() - a0, b.changes() - b0);
  const double used = cpu.seconds();
  const double x_used = x_server > 0 ? process_seconds(x_server) - x0 : 0;
  if (window) window(false);
  return {changes / secs, used / secs, x_used / secs, x_server > 0};
}

// Waits until no process runs `exe` any more (the window's program ended with its page), so
// that a baseline measured next has the server and the machine to itself.
inline bool wait_program_ended(const std::filesystem::path& exe,
                               std::chrono::seconds patience = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!tree_snapshot(exe).empty()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Rounds from PALLWYN_BENCH_ROUNDS (short runs), else `fallback`.
inline int rounds_from_env(int fallback) {
  if (const char* n = std::getenv("PALLWYN_BENCH_ROUNDS"); n && std::atoi(n) > 0)
    return std::atoi(n);
  return fallback;
}

// Seconds per measurement from PALLWYN_BENCH_SECONDS, else `fallback`.
inline std::chrono::seconds seconds_from_env(std::chrono::seconds fallback) {
  if (const char* n = std::getenv("PALLWYN_BENCH_SECONDS"); n && std::atoi(n) > 0)
    return std::chrono::seconds(std::atoi(n));
  return fallback;
}

struct KeyLatencies {
  std::vector<double> tab;     // typed on the tab
  std::vector<double> direct;  // injected into the X server
};

// `samples` keys each way, with the pointer resting on the xterm at (x, y) of the served
// `display`, each timed to the first change of `shown` (the xterm as the window shows it).
// None, with the reason on standard error, when a key never shows.
inline std::optional<KeyLatencies> key_latencies(test::Page& page, const std::string& display,
                                                 int x, int y, int samples, ScreenWatch& shown) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return std::fprintf(stderr, "no display %s\n", display.c_str()), std::nullopt;
  // Keys go to the window under the pointer.
  XTestFakeMotionEvent(dpy, -1, x, y, 0);
  XFlush(dpy);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  KeyLatencies out;
  for (int i = 0; i < samples; ++i) {
    auto t0 = page.js(kTypeOne, Json::array({i}));
    if (!t0 || !t0->is_number()) break;
    const double t = shown.first_change_after(t0->get<double>(), std::chrono::seconds(5));
    if (t < 0) break;
    out.tab.push_back(t - t0->get<double>());
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  for (int i = 0; i < samples && out.tab.size() == static_cast<std::size_t>(samples); ++i) {
    const KeyCode code = XKeysymToKeycode(dpy, XK_a + i % 26);
    const double t0 = now_ms();
    XTestFakeKeyEvent(dpy, code, True, 0);
    XTestFakeKeyEvent(dpy, code, False, 0);
    XFlush(dpy);
    const double t = shown.first_change_after(t0, std::chrono::seconds(5));
    if (t < 0) break;
    out.direct.push_back(t - t0);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  XCloseDisplay(dpy);
  if (out.tab.size() != static_cast<std::size_t>(samples) ||
      out.direct.size() != static_cast<std::size_t>(samples)) {
    std::fprintf(stderr, "a key never showed\n");
    return std::nullopt;
  }
  return out;
}

}  // namespace pallwyn::bench
