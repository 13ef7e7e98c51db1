// Typing into a remote desktop as a user does: real X key presses (XTest on the client's own X
// display, the client's window focused by a real click) into the program's desktop tab and
// into the native viewer, each alone on a server of its own with an xterm on it; each key timed
// from its press to the glyph's first change on that client's X screen. `vnc`: the VNC tab
// against TigerVNC's viewer (xtigervncviewer), each on an Xtigervnc; `rdp`: the RDP tab against
// xfreerdp, each on an xrdp in front of an Xtigervnc; neither: both. Rounds interleave the two
// clients, the order turned each round. Median and p95 of both, and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/desktop_input.hpp"
#include "harness/page.hpp"
#include "harness/rdp_harness.hpp"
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

// The xterm each served desktop shows, writing what it is typed into `sink`.
std::vector<std::string> xterm_argv(const fs::path& sink) {
  return {"/usr/bin/xterm",
          "-geometry",
          "40x6+" + std::to_string(kXtermX) + "+" + std::to_string(kXtermY),
          "-bg",
          "white",
          "-fg",
          "black",
          "-e",
          "/bin/sh",
          "-c",
          "cat > '" + sink.string() + "'"};
}

// The program's window with the VNC tab connected at the served size.
std::unique_ptr<test::Page> open_vnc_tab(const test::VncServer& server, const fs::path& data) {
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

// The program's window with the RDP tab connected, its server's certificate accepted.
std::unique_ptr<test::Page> open_rdp_tab(const test::XrdpServer& server, const fs::path& data) {
  const Json connection = {{"kind", "connection"},
                           {"id", "c-rdp"},
                           {"name", "rdp-keys"},
                           {"protocol", "rdp"},
                           {"rdp",
                            {{"host", "127.0.0.1"},
                             {"port", server.port()},
                             {"username", "tester"},
                             {"security", "auto"},
                             {"sound", false}}}};
  bench::write_workspace(data, connection);
  auto b = std::make_unique<test::Page>(data, bench::program_options());
  if (auto r = bench::open_window(*b); !r)
    return std::fprintf(stderr, "window: %s\n", r.error().c_str()), nullptr;
  if (!b->double_click("[data-kind='connection'][data-node-id='c-rdp']") ||
      !b->type("#prompt-dialog input[type='password']", "unused") ||
      !b->click("#prompt-dialog button[type='submit']") ||
      !b->click("#hostkey-prompt .dialog-footer button.primary") ||
      !b->wait("return !!document.querySelector('.desktop-pane[data-status=\"connected\"]"
               "[data-shown=\"yes\"]')"))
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

// Our window, focused by a real click on the xterm as the tab shows it: where the window shows
// the xterm, none when it cannot.
std::optional<bench::ScreenBox> focus_tab(test::Page& page, test::RealInput& input) {
  if (auto r = input.attach(); !r)
    return std::fprintf(stderr, "%s\n", r.error().c_str()), std::nullopt;
  const auto centre = test::shown_point(page, kXtermX + kXtermW / 2, kXtermY + kXtermH / 2);
  if (!centre) return std::fprintf(stderr, "%s\n", centre.error().c_str()), std::nullopt;
  input.move(centre->first, centre->second);
  input.click();
  const auto box =
      bench::desktop_box_on_screen(page, window_display(), kXtermX, kXtermY, kXtermW, kXtermH);
  if (!box) std::fprintf(stderr, "the tab is not on the screen\n");
  return box;
}

// The turns of both clients, interleaved, the order turned each round; false when a key never
// showed.
bool take_turns(std::vector<Client>& clients, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t turn = 0; turn < clients.size(); ++turn) {
      Client& c = clients[(turn + round) % clients.size()];
      if (!run_turn(c, round)) return false;
      const auto begin = c.latencies.end() - kKeysPerRound;
      std::printf("round %d: %s median %.1f ms; load %s\n", round + 1, c.name,
                  bench::percentile(std::vector<double>(begin, c.latencies.end()), 0.5),
                  bench::load_1min().c_str());
      std::fflush(stdout);
    }
  }
  return true;
}

void report(const char* kind, const char* server, const Client& tab, const Client& viewer,
            int rounds) {
  const std::string build = bench::build_type();
  const double tm = bench::percentile(tab.latencies, 0.5);
  const double tp = bench::percentile(tab.latencies, 0.95);
  const double vm = bench::percentile(viewer.latencies, 0.5);
  const double vp = bench::percentile(viewer.latencies, 0.95);
  std::printf(
      "\n%s: real X keys to the glyph on the client's screen, %ux%u %s each, %zu keys each in "
      "%d interleaved rounds, pallwyn %s build, load %s\n",
      kind, kWidth, kHeight, server, tab.latencies.size(), rounds, build.c_str(),
      bench::load_1min().c_str());
  std::printf("tab: median %.1f ms, p95 %.1f ms\n", tm, tp);
  std::printf("%s: median %.1f ms, p95 %.1f ms\n", viewer.name, vm, vp);
  std::printf("ratio (tab / viewer): median %.2f, p95 %.2f\n", vm > 0 ? tm / vm : 0.0,
              vp > 0 ? tp / vp : 0.0);
  const std::string figure = std::string(kind) + " typing, real X key to glyph on screen, ";
  const std::string versus = std::string(": tab vs ") + viewer.name;
  bench::row(figure + "median" + versus, tm, vm, "ms");
  bench::row(figure + "p95" + versus, tp, vp, "ms");
}

int run_vnc(int rounds) {
  if (!fs::exists("/usr/bin/xtigervncviewer"))
    return std::fprintf(stderr, "missing xtigervncviewer (tigervnc-viewer)\n"), 1;
  test::VncServerOptions options;
  options.width = kWidth;
  options.height = kHeight;
  test::VncServer ours_server(options), viewer_server(options);
  if (!ours_server.ok()) return std::fprintf(stderr, "%s\n", ours_server.log().c_str()), 1;
  if (!viewer_server.ok()) return std::fprintf(stderr, "%s\n", viewer_server.log().c_str()), 1;
  const pid_t xterm_a = ours_server.spawn_x(xterm_argv(ours_server.dir() / "typed"));
  const pid_t xterm_b = viewer_server.spawn_x(xterm_argv(viewer_server.dir() / "typed"));
  std::this_thread::sleep_for(1s);

  test::TempDir data;
  auto page = open_vnc_tab(ours_server, data.path());
  if (!page) return 1;
  test::RealInput input(*page);
  const auto ours_box = focus_tab(*page, input);
  if (!ours_box) return 1;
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
  if (!take_turns(clients, rounds)) return 1;
  page.reset();
  ours_server.stop_x(xterm_a);
  viewer_server.stop_x(xterm_b);
  report("VNC", "Xtigervnc", clients[0], clients[1], rounds);
  return 0;
}

int run_rdp(int rounds) {
  if (!fs::exists("/usr/bin/xfreerdp"))
    return std::fprintf(stderr, "missing xfreerdp (freerdp2-x11)\n"), 1;
  test::XrdpOptions options;
  options.width = kWidth;
  options.height = kHeight;
  test::XrdpServer ours_server(options), viewer_server(options);
  if (!ours_server.ok() || !viewer_server.ok()) return 1;
  auto xterm_a = ours_server.start_on_display(xterm_argv(ours_server.dir() / "typed"), "xterm.log");
  auto xterm_b =
      viewer_server.start_on_display(xterm_argv(viewer_server.dir() / "typed"), "xterm.log");
  std::this_thread::sleep_for(1s);

  test::TempDir data;
  auto page = open_rdp_tab(ours_server, data.path());
  if (!page) return 1;
  test::RealInput input(*page);
  const auto ours_box = focus_tab(*page, input);
  if (!ours_box) return 1;
  Keyboard ours_keys(window_display());

  // xfreerdp on an X display of its own, its window at the corner at the served size, doing
  // the same work as the tab (its colour depth, no RemoteFX, no graphics pipeline).
  test::TempDir viewer_dir;
  bench::OwnXvfb viewer_display(viewer_dir.path(), kWidth, kHeight + 120);
  if (viewer_display.display.empty()) return std::fprintf(stderr, "no Xvfb for the viewer\n"), 1;
  test::BackgroundProcess viewer(
      {"/usr/bin/xfreerdp", "/v:127.0.0.1:" + std::to_string(viewer_server.port()), "/u:tester",
       "/p:unused", "/cert:ignore",
       "/size:" + std::to_string(kWidth) + "x" + std::to_string(kHeight), "/window-position:0x0",
       "-clipboard", "/audio-mode:2", "/log-level:ERROR", "/bpp:32", "/network:lan"},
      viewer_dir.path() / "xfreerdp.log",
      {"DISPLAY=" + viewer_display.display, "HOME=" + viewer_dir.path().string()});
  std::this_thread::sleep_for(4s);
  if (!viewer.running())
    return std::fprintf(stderr, "xfreerdp ended: %s\n",
                        test::read_file(viewer_dir.path() / "xfreerdp.log").c_str()),
           1;
  Keyboard viewer_keys(viewer_display.display);
  if (!ours_keys.ok() || !viewer_keys.ok()) return std::fprintf(stderr, "no X display\n"), 1;
  viewer_keys.click_at(kXtermX + kXtermW / 2, kXtermY + kXtermH / 2);
  std::this_thread::sleep_for(1s);

  std::vector<Client> clients = {
      {"tab", window_display(), *ours_box, &ours_keys, {}},
      {"xfreerdp", viewer_display.display, {kXtermX, kXtermY, kXtermW, kXtermH}, &viewer_keys, {}}};
  if (!take_turns(clients, rounds)) return 1;
  page.reset();
  report("RDP", "xrdp", clients[0], clients[1], rounds);
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main(int argc, char** argv) {
  const std::string_view kind = argc > 1 ? argv[1] : "";
  if (!kind.empty() && kind != "vnc" && kind != "rdp")
    return std::fprintf(stderr, "usage: %s [vnc|rdp]\n", argv[0]), 2;
  const int rounds = pallwyn::bench::rounds_from_env(pallwyn::kRounds);
  if (kind != "rdp")
    if (const int rc = pallwyn::run_vnc(rounds); rc != 0) return rc;
  if (kind != "vnc") return pallwyn::run_rdp(rounds);
  return 0;
}
