#pragma once
// What the desktop-tab benchmarks share: the window on a workspace of one connection, and
// key-to-screen in the tab against the same keys injected with XTest into the served X server,
// both timed to the xterm's next bitmap drawn on the tab's canvas.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_page_scripts.hpp"
#include "harness/page.hpp"
#include "harness/temp_dir.hpp"

// Last: Xlib's macros (None, Status ...) must not meet the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

// PALLWYN_BENCH_EXE names another build of the program to measure (an earlier one, say).
inline test::PageOptions program_options() {
  test::PageOptions o;
  if (const char* exe = std::getenv("PALLWYN_BENCH_EXE"); exe && *exe) o.binary = exe;
  return o;
}

// The window at benchmark size with a new vault, in Portuguese, past the lock screen.
inline test::Outcome<void> open_window(test::Page& page) {
  if (!page.ok()) return std::unexpected(page.error());
  (void)page.driver().set_script_timeout(120000);
  (void)page.resize(1600, 1000);
  return page.pass_lock_screen({.password = "bench master password", .portuguese = true});
}

// The page must run the benchmark's draw hook first: it records draws in window.__draws.
struct KeyLatencies {
  std::vector<double> tab;     // typed on the tab
  std::vector<double> direct;  // injected into the X server
};

// `samples` keys each way, with the pointer resting on the xterm at (x, y) of `display`.
// None, with the reason on standard error, when a key never shows.
inline std::optional<KeyLatencies> key_latencies(test::Page& page, const std::string& display,
                                                 int x, int y, int samples) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return std::fprintf(stderr, "no display %s\n", display.c_str()), std::nullopt;
  // Keys go to the window under the pointer.
  XTestFakeMotionEvent(dpy, -1, x, y, 0);
  XFlush(dpy);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  KeyLatencies out;
  auto typed = page.js_async(kTypeTimed, Json::array({samples}));
  if (!typed || !typed->is_array()) {
    std::fprintf(stderr, "typing: %s\n", typed ? typed->dump().c_str() : typed.error().c_str());
    XCloseDisplay(dpy);
    return std::nullopt;
  }
  for (const auto& v : *typed) out.tab.push_back(v.get<double>());
  for (int i = 0; i < samples; ++i) {
    auto seen = page.js("return window.__draws.length;");
    if (!seen) break;
    const KeyCode code = XKeysymToKeycode(dpy, XK_a + i % 26);
    const double t0 = now_ms();
    XTestFakeKeyEvent(dpy, code, True, 0);
    XTestFakeKeyEvent(dpy, code, False, 0);
    XFlush(dpy);
    double t = -1;
    for (int tries = 0; tries < 5000 && t < 0; ++tries) {
      auto r = page.js(
          "const s = window.__draws.slice(arguments[0]).find((d) => d >= arguments[1]);"
          "return s === undefined ? -1 : s;",
          Json::array({seen->get<int>(), t0}));
      if (!r) break;
      t = r->get<double>();
    }
    if (t < 0) break;
    out.direct.push_back(t - t0);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  XCloseDisplay(dpy);
  if (out.direct.size() != static_cast<std::size_t>(samples)) {
    std::fprintf(stderr, "a direct key never showed\n");
    return std::nullopt;
  }
  return out;
}

}  // namespace pallwyn::bench
