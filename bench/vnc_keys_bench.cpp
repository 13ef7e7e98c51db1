// Typing into a VNC desktop as a user does: real X key presses (XTest on the client's own X
// display, the client's window focused by a real click) into the program's VNC tab and into
// TigerVNC's own viewer (xtigervncviewer), each alone on an Xtigervnc server of its own with an
// xterm on it; each key timed from its press to the glyph's first change on that client's X
// screen. Rounds interleave the two, the order turned each round. Median and p95 of both, and
// the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/desktop_input.hpp"
#include "harness/page.hpp"
#include "harness/temp_dir.hpp"
#include "harness/vnc_harness.hpp"
#include "harness/x_input.hpp"
// Last: it brings in Xlib, which defines None, True and False as macros.
#include "desktop_tab_bench.hpp"

namespace pallwyn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint16_t kWidth = 1024, kHeight = 768;
constexpr int kRounds = 6;
constexpr int kKeysPerRound = 12;
// The xterm on each served desktop: 40 x 6 cells of 6 x 13 pixels at (96, 80).
constexpr int kXtermX = 96, kXtermY = 80, kXtermW = 40 * 6 + 4, kXtermH = 6 * 13 + 4;

std::string window_display() {
  const char* shown = std::getenv("DISPLAY");
  return shown ? shown : ":0";
}

pid_t start_xterm(test::VncServer& server) {
  const fs::path sink = server.dir() / "typed";
  return server.spawn_x({"/usr/bin/xterm", "-geometry",
                         "40x6+" + std::to_string(kXtermX) + "+" + std::to_string(kXtermY), "-bg",
                         "white", "-fg", "black", "-e", "/bin/sh", "-c",
                         "cat > '" + sink.string() + "'"});
}

// The program's window with the VNC tab connected at the served size.
std::unique_ptr<test::Page> open_tab(const test::VncServer& server, const fs::path& data) {
  const Json connection = {
      {"kind", "connection"},
      {"id", "c-vnc"},
      {"name", "vnc-keys"},
      {"protocol", "vnc"},
      {"vnc",
       {{"host", "127.0.0.1"}, {"port", server.port()}, {"shared", true}, {"noPassword", true}}}};
  bench::write_workspace(data, connection);
  auto b = std::make_unique<test::Page>(data, bench::program_options());
  if (auto r = bench::open_window(*b); !r)
    return std::fprintf(stderr, "window: %s\n", r.error().c_str()), nullptr;
  (void)b->js(R"(
    const row = document.querySelector("[data-kind='connection'][data-node-id='c-vnc']");
    row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));
    return true;)");
  if (!b->wait("return !!document.querySelector('.desktop-pane[data-status=\"connected\"]')"))
    return std::fprintf(stderr, "the tab did not connect\n"), nullptr;
  if (auto r = test::wait_picture_by(*b, "window"); !r)
    return std::fprintf(stderr, "%s\n", r.error().c_str()), nullptr;
  return b;
}

// One client's keyboard: XTest on its X display, the pointer resting where a click focused it.
class Keyboard {
 public:
  explicit Keyboard(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~Keyboard() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  // A click at (x, y), and the focus to the top window there, as a window manager gives it.
  void click_at(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, 0);
    XSync(dpy_, False);
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    if (child) XSetInputFocus(dpy_, child, RevertToParent, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, True, 0);
    XTestFakeButtonEvent(dpy_, 1, False, 0);
    XSync(dpy_, False);
  }
  // Milliseconds from the press of key `i` to the first change of `shown`; negative when the
  // glyph never showed.
  double type_one(int i, bench::ScreenWatch& shown) {
    const KeyCode code = XKeysymToKeycode(dpy_, XK_a + i % 26);
    const double t0 = bench::now_ms();
    XTestFakeKeyEvent(dpy_, code, True, 0);
    XFlush(dpy_);
    const double t = shown.first_change_after(t0, 5s);
    XTestFakeKeyEvent(dpy_, code, False, 0);
    XFlush(dpy_);
    return t < 0 ? -1 : t - t0;
  }

 private:
  Display* dpy_;
};

struct Client {
  const char* name;
  std::string display;
  bench::ScreenBox xterm;
  Keyboard* keys;
  std::vector<double> latencies;
};

bool run_turn(Client& c, int round) {
  bench::ScreenWatch shown(c.display, c.xterm);
  if (!shown.start()) return std::fprintf(stderr, "%s: no screen watch\n", c.name), false;
  std::this_thread::sleep_for(300ms);
  for (int k = 0; k < kKeysPerRound; ++k) {
    const double ms = c.keys->type_one(round * kKeysPerRound + k, shown);
    if (ms < 0)
      return shown.stop(), std::fprintf(stderr, "%s: a key never showed\n", c.name), false;
    c.latencies.push_back(ms);
    // Typing pace, and time for the release's own traffic to settle.
    std::this_thread::sleep_for(60ms);
  }
  shown.stop();
  return true;
}

int run() {
  const std::string build = bench::build_type();
  if (!fs::exists("/usr/bin/xtigervncviewer"))
    return std::fprintf(stderr, "missing xtigervncviewer (tigervnc-viewer)\n"), 1;
  const int rounds = bench::rounds_from_env(kRounds);
  test::VncServerOptions options;
  options.width = kWidth;
  options.height = kHeight;
  test::VncServer ours_server(options), viewer_server(options);
  if (!ours_server.ok()) return std::fprintf(stderr, "%s\n", ours_server.log().c_str()), 1;
  if (!viewer_server.ok()) return std::fprintf(stderr, "%s\n", viewer_server.log().c_str()), 1;
  const pid_t xterm_a = start_xterm(ours_server), xterm_b = start_xterm(viewer_server);
  std::this_thread::sleep_for(1s);

  // Our window, focused by a click on the xterm as the tab shows it.
  test::TempDir data;
  auto page = open_tab(ours_server, data.path());
  if (!page) return 1;
  test::RealInput input(*page);
  if (auto r = input.attach(); !r) return std::fprintf(stderr, "%s\n", r.error().c_str()), 1;
  const auto centre = test::shown_point(*page, kXtermX + kXtermW / 2, kXtermY + kXtermH / 2);
  if (!centre) return std::fprintf(stderr, "%s\n", centre.error().c_str()), 1;
  input.move(centre->first, centre->second);
  input.click();
  const auto ours_box =
      bench::desktop_box_on_screen(*page, window_display(), kXtermX, kXtermY, kXtermW, kXtermH);
  if (!ours_box) return std::fprintf(stderr, "the tab is not on the screen\n"), 1;
  Keyboard ours_keys(window_display());

  // The viewer on an X display of its own, its window at the corner, one screen pixel a
  // desktop pixel.
  test::TempDir viewer_dir;
  bench::OwnXvfb viewer_display(viewer_dir.path(), kWidth, kHeight + 120);
  if (viewer_display.display.empty()) return std::fprintf(stderr, "no Xvfb for the viewer\n"), 1;
  test::BackgroundProcess viewer(
      {"/usr/bin/xtigervncviewer", "-display", viewer_display.display, "-geometry",
       std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+0+0", "-Shared=1",
       "-RemoteResize=0", "-AcceptClipboard=0", "-SendClipboard=0", "-SendPrimary=0",
       "127.0.0.1::" + std::to_string(viewer_server.port())},
      viewer_dir.path() / "viewer.log", {"HOME=" + viewer_dir.path().string()});
  std::this_thread::sleep_for(3s);
  if (!viewer.running())
    return std::fprintf(stderr, "xtigervncviewer ended: %s\n",
                        test::read_file(viewer_dir.path() / "viewer.log").c_str()),
           1;
  Keyboard viewer_keys(viewer_display.display);
  if (!ours_keys.ok() || !viewer_keys.ok()) return std::fprintf(stderr, "no X display\n"), 1;
  viewer_keys.click_at(kXtermX + kXtermW / 2, kXtermY + kXtermH / 2);
  std::this_thread::sleep_for(1s);

  std::vector<Client> clients = {{"tab", window_display(), *ours_box, &ours_keys, {}},
                                 {"xtigervncviewer",
                                  viewer_display.display,
                                  {kXtermX, kXtermY, kXtermW, kXtermH},
                                  &viewer_keys,
                                  {}}};
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t turn = 0; turn < clients.size(); ++turn) {
      Client& c = clients[(turn + round) % clients.size()];
      if (!run_turn(c, round)) return 1;
      const auto begin = c.latencies.end() - kKeysPerRound;
      std::printf("round %d: %s median %.1f ms; load %s\n", round + 1, c.name,
                  bench::percentile(std::vector<double>(begin, c.latencies.end()), 0.5),
                  bench::load_1min().c_str());
      std::fflush(stdout);
    }
  }
  page.reset();
  ours_server.stop_x(xterm_a);
  viewer_server.stop_x(xterm_b);

  const auto& tab = clients[0].latencies;
  const auto& tiger = clients[1].latencies;
  const double tm = bench::percentile(tab, 0.5), tp = bench::percentile(tab, 0.95);
  const double vm = bench::percentile(tiger, 0.5), vp = bench::percentile(tiger, 0.95);
  std::printf(
      "\nreal X keys to the glyph on the client's screen, %ux%u Xtigervnc each, %zu keys each "
      "in %d interleaved rounds, pallwyn %s build, load %s\n",
      kWidth, kHeight, tab.size(), rounds, build.c_str(), bench::load_1min().c_str());
  std::printf("tab:             median %.1f ms, p95 %.1f ms\n", tm, tp);
  std::printf("xtigervncviewer: median %.1f ms, p95 %.1f ms\n", vm, vp);
  std::printf("ratio (tab / viewer): median %.2f, p95 %.2f\n", vm > 0 ? tm / vm : 0.0,
              vp > 0 ? tp / vp : 0.0);
  bench::row("VNC typing, real X key to glyph on screen, median: tab vs xtigervncviewer", tm, vm,
             "ms");
  bench::row("VNC typing, real X key to glyph on screen, p95: tab vs xtigervncviewer", tp, vp,
             "ms");
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main() { return pallwyn::run(); }
