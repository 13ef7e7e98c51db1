// RDP tab in the real window against xrdp on loopback, each figure against a baseline in the
// same run:
// - while a video-like test pattern scrolls over the whole served screen (x_test_pattern.hpp):
//   distinct pictures the tab showed per second, its corner markers read back from the
//   window's screen every millisecond, against xfreerdp at the same desktop size on an Xvfb
//   display of its own, read the same way; xfreerdp once with the tab's own settings (32 bits,
//   no RemoteFX, no graphics pipeline: the same work for the server and the client) and once
//   as it comes (it then announces RemoteFX and the graphics pipeline). Each alone on the
//   server (the program ended before the next client starts, the served size reset and the
//   pattern restarted before each), in rounds whose order turns by one each round. The CPU per
//   picture counts each client with the processes it started and its own X server. Then the
//   bitmap bytes the RDP session alone delivers, without a window;
// - key-to-screen latency into a remote xterm (median, p99): from the key event on the tab's
//   desktop area to the xterm's first change on the window's screen, against the same key
//   injected straight into the served X server with XTest, whose picture takes the same way
//   back (the ratio is what the tab's input path adds).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/state.hpp"
#include "desktop/input.hpp"
#include "desktop_page_scripts.hpp"
#include "harness/page.hpp"
#include "harness/rdp_harness.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "harness/webdriver.hpp"
#include "rdpclient/session.hpp"
#include "timing_reporter.hpp"
// Last: it brings in Xlib, which defines None, True and False as macros.
#include "desktop_tab_bench.hpp"

namespace pallwyn {
namespace {

namespace fs = std::filesystem;
using bench::percentile;
using test::Outcome;
using test::WebDriver;

constexpr int kSamples = 200;
constexpr int kRounds = 3;
constexpr auto kMeasure = std::chrono::seconds(10);

constexpr const char* kPainter =
    "while :; do /usr/bin/xsetroot -solid '#203040'; /usr/bin/xsetroot -solid '#d0b090'; done";

// The tab's channel without a tab: counts bitmap bytes; the caller acknowledges them.
class CountingChannel final : public Channel {
 public:
  void send(Json) override {}
  void send_bytes(std::span<const std::uint8_t> b) override {
    if (!b.empty() && b[0] == 2) bytes += b.size() - 9;
  }
  std::uint64_t id() const override { return 1; }
  std::atomic<std::uint64_t> bytes{0};
};

// Bitmap bytes per second the RDP session itself delivers at this desktop size while the whole
// screen changes, acknowledged at once: what a tab could at best draw.
double session_alone_rate(std::uint16_t width, std::uint16_t height) {
  using namespace std::chrono_literals;
  test::XrdpServer server;
  if (!server.ok()) return 0;
  test::TestApp t;
  t.shell->answer_for(t.app);
  rdpclient::RdpOpenArgs args;
  args.session_id = "0a1b2c3d-bench";
  args.connection_id = "c-rdp";
  args.rdp.host = "127.0.0.1";
  args.rdp.port = server.port();
  args.rdp.username = "tester";
  args.rdp.sound = false;
  args.width = width;
  args.height = height;
  args.secret = records::Secret{};
  args.secret->password = "unused";
  auto tab = std::make_shared<CountingChannel>();
  if (!t.run(rdpclient::rdp_open(t.app, args, tab))) return 0;
  auto painter = server.start_on_display({"/bin/sh", "-c", kPainter}, "painter.log");
  std::uint64_t acked = 0;
  const auto ack = [&] {
    const std::uint64_t now = tab->bytes.load();
    const Json a = {{"type", "ack"}, {"bytes", now - acked}};
    acked = now;
    desktop::send_rdp_input(*t.app->state, args.session_id, std::span(&a, 1));
  };
  for (int i = 0; i < 60; ++i) std::this_thread::sleep_for(50ms), ack();
  const std::uint64_t start = tab->bytes.load();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) std::this_thread::sleep_for(50ms), ack();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double rate = (tab->bytes.load() - start) / secs;
  const Json close = {{"type", "close"}};
  desktop::send_rdp_input(*t.app->state, args.session_id, std::span(&close, 1));
  return rate;
}

// What xfreerdp is told besides the server, the size and the credentials: the same work as the
// tab (its colour depth, and FreeRDP's own defaults otherwise: no RemoteFX, no graphics
// pipeline; "lan" also sets the performance flags, which xrdp's VNC back end does not read),
// or as it comes.
const std::vector<std::string> kSameWork = {"/bpp:32", "/network:lan"};
const std::vector<std::string> kAsItComes = {};

// Distinct marker pictures per second xfreerdp shows on its own display, at the tab's size,
// its X server's CPU counted with its own.
bench::ShownRate viewer_rate(const test::XrdpServer& server, int width, int height,
                             const fs::path& dir, std::chrono::seconds measure,
                             const std::vector<std::string>& flags,
                             const std::function<void(bool)>& window) {
  using namespace std::chrono_literals;
  bench::OwnXvfb own(dir, width, height + 120);  // room for the whole window
  if (own.display.empty())
    return std::fprintf(stderr, "no Xvfb for xfreerdp\n"), bench::ShownRate{};
  std::vector<std::string> argv = {
      "/usr/bin/xfreerdp", "/v:127.0.0.1:" + std::to_string(server.port()),
      "/u:tester",         "/p:unused",
      "/cert:ignore",      "/size:" + std::to_string(width) + "x" + std::to_string(height),
      "-clipboard",        "/audio-mode:2",
      "/log-level:ERROR"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  test::BackgroundProcess viewer(argv, dir / "xfreerdp.log",
                                 {"DISPLAY=" + own.display, "HOME=" + dir.string()});
  const auto rate = bench::marker_rate(own.display, {bench::kMarkerX, bench::kMarkerY},
                                       {width - bench::kMarkerX, height - bench::kMarkerY}, 6s,
                                       measure, "/usr/bin/xfreerdp", window, own.process.pid());
  if (!viewer.running())
    std::fprintf(stderr, "xfreerdp ended early, see %s\n", (dir / "xfreerdp.log").c_str());
  return rate;
}

std::string window_display() {
  const char* shown = std::getenv("DISPLAY");
  return shown ? shown : ":0";
}

// The served desktop back at the size both clients ask for (the tab's): a client may have
// resized it, and the pattern and the markers are placed for this one.
bool reset_size(const test::XrdpServer& server, int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::string out;
  (void)server.run_on_display({"/usr/bin/xrandr", "-s", size});
  server.run_on_display({"/usr/bin/xdpyinfo"}, &out);
  if (out.find("dimensions:    " + size + " pixels") == std::string::npos)
    return std::fprintf(stderr, "the served desktop is not %s\n", size.c_str()), false;
  return true;
}

// The program's window with the RDP tab connected and shown, in a data folder of its own.
std::unique_ptr<test::Page> open_tab(const test::XrdpServer& server, const fs::path& data,
                                     const test::PageOptions& program = bench::program_options()) {
  const Json connection = {{"kind", "connection"},
                           {"id", "c-rdp"},
                           {"name", "rdp-bench"},
                           {"protocol", "rdp"},
                           {"rdp",
                            {{"host", "127.0.0.1"},
                             {"port", server.port()},
                             {"username", "tester"},
                             {"security", "auto"},
                             {"sound", false}}}};
  bench::write_workspace(data, connection);
  auto b = std::make_unique<test::Page>(data, program);
  if (auto r = bench::open_window(*b); !r)
    return std::fprintf(stderr, "window: %s\n", r.error().c_str()), nullptr;
  if (!b->double_click("[data-kind='connection'][data-node-id='c-rdp']") ||
      !b->type("#prompt-dialog input[type='password']", "unused") ||
      !b->click("#prompt-dialog button[type='submit']") ||
      !b->click("#hostkey-prompt .dialog-footer button.primary") ||
      !b->wait("return !!document.querySelector('.desktop-pane[data-status=\"connected\"]"
               "[data-shown=\"yes\"]')"))
    return std::fprintf(stderr, "the tab did not connect\n"), nullptr;
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let the first full picture land
  return b;
}

int run() {
  using namespace std::chrono_literals;
  const std::string build = bench::build_type();
  const auto measure = bench::seconds_from_env(kMeasure);
  const int rounds = bench::rounds_from_env(kRounds);
  test::XrdpOptions options;
  test::XrdpServer server(options);
  if (!server.ok()) return 1;

  // Key-to-screen, the window open on its own.
  std::vector<double> ours, direct;
  int w = 0, h = 0;
  {
    const fs::path sink = server.dir() / "typed";
    auto xterm =
        server.start_on_display({"/usr/bin/xterm", "-geometry", "60x8+96+80", "-bg", "white", "-fg",
                                 "black", "-e", "/bin/sh", "-c", "cat > '" + sink.string() + "'"},
                                "xterm.log");
    test::TempDir data;
    auto b = open_tab(server, data.path());
    if (!b) return 1;
    auto size = b->js(
        "const c = document.querySelector('canvas.desktop-canvas'); return [c.width, c.height];");
    if (!size) return 1;
    w = (*size)[0].get<int>(), h = (*size)[1].get<int>();
    // What the window shows of the xterm (its geometry is fixed above; 6 x 13 cells).
    const auto xterm_box =
        bench::desktop_box_on_screen(*b, window_display(), 96, 80, 60 * 6 + 4, 8 * 13 + 4);
    if (!xterm_box) return std::fprintf(stderr, "the tab is not on the screen\n"), 1;
    bench::ScreenWatch xterm_shown(window_display(), *xterm_box);
    if (!xterm_shown.start()) return 1;
    // The pointer rests on the xterm, so the XTest keys go to it.
    int samples = kSamples;
    if (const char* n = std::getenv("PALLWYN_BENCH_KEYS"); n && std::atoi(n) > 0)
      samples = std::atoi(n);
    const auto keys =
        bench::key_latencies(*b, server.display(), 96 + 180, 80 + 50, samples, xterm_shown);
    xterm_shown.stop();
    if (!keys) return 1;
    ours = keys->tab;
    direct = keys->direct;
    xterm.stop();
  }
  if (!bench::wait_program_ended(bench::program_exe()))
    return std::fprintf(stderr, "the program did not end\n"), 1;

  // Pictures while the whole screen changes: each round every client alone on the server (the
  // program started for its turn and ended after), the order turned by one each round; the
  // served size reset to the tab's and the pattern restarted before each turn.
  // PALLWYN_BENCH_BEFORE names earlier builds (separated by ':') whose tabs take turns of
  // their own.
  std::vector<test::PageOptions> befores;
  if (const char* list = std::getenv("PALLWYN_BENCH_BEFORE"); list && *list) {
    for (std::string rest = list; !rest.empty();) {
      const auto colon = rest.find(':');
      test::PageOptions o;
      o.binary = rest.substr(0, colon);
      if (!o.binary.empty()) befores.push_back(o);
      rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    }
  }
  const long window_x = bench::x_server_pid(window_display());
  if (window_x == 0)
    std::fprintf(stderr, "no X server found for %s: the tab's CPU leaves it out\n",
                 window_display().c_str());
  const auto tab_turn =
      [&](const test::PageOptions& program,
          const std::function<void(bool)>& window) -> std::optional<bench::ShownRate> {
    const fs::path exe = program.binary.empty() ? bench::program_exe() : fs::path(program.binary);
    std::optional<bench::ShownRate> rate;
    {
      test::TempDir data;
      auto b = open_tab(server, data.path(), program);
      if (!b) return std::nullopt;
      const auto marker = bench::desktop_box_on_screen(*b, window_display(), bench::kMarkerX,
                                                       bench::kMarkerY, 1, 1);
      const auto last_marker = bench::desktop_box_on_screen(
          *b, window_display(), w - bench::kMarkerX, h - bench::kMarkerY, 1, 1);
      if (!marker || !last_marker)
        return std::fprintf(stderr, "the tab is not on the screen\n"), std::nullopt;
      rate = bench::marker_rate(window_display(), *marker, *last_marker, 1s, measure, exe, window,
                                window_x);
    }
    if (!bench::wait_program_ended(exe))
      return std::fprintf(stderr, "the program did not end\n"), std::nullopt;
    return rate;
  };
  enum Kind { Tab, SameWork, AsItComes, Before };
  struct Turn {
    Kind kind;
    std::string name;
    test::PageOptions program;  // Before: the earlier build
  };
  std::vector<Turn> kinds = {{Tab, "tab", {}},
                             {SameWork, "xfreerdp with the tab's settings", {}},
                             {AsItComes, "xfreerdp as it comes (RemoteFX, graphics pipeline)", {}}};
  for (const auto& b : befores) kinds.push_back({Before, "tab of the build " + b.binary, b});
  struct Figures {
    std::vector<double> pictures, cpu_ms, x_share, painted;
  };
  std::vector<Figures> figures(kinds.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t turn = 0; turn < kinds.size(); ++turn) {
      const std::size_t k = (turn + round) % kinds.size();
      const Kind kind = kinds[k].kind;
      const char* name = kinds[k].name.c_str();
      std::printf("round %d: %s\n", round + 1, name);  // a profiler may attach now
      std::fflush(stdout);
      if (!reset_size(server, w, h)) return 1;
      bench::TestPattern pattern(server.display());
      if (!pattern.start()) return std::fprintf(stderr, "no test pattern\n"), 1;
      std::this_thread::sleep_for(1s);
      // The pattern's frames over the measurement itself (what there was to show), and what
      // xrdp and its VNC server spent meanwhile.
      double frames0 = 0, painted = 0, xrdp0 = 0, vnc0 = 0, xrdp_cpu = 0, vnc_cpu = 0;
      std::chrono::steady_clock::time_point t0;
      const auto window = [&](bool start) {
        const auto now = std::chrono::steady_clock::now();
        if (start) {
          frames0 = static_cast<double>(pattern.frames());
          xrdp0 = bench::process_seconds(server.xrdp_pid());
          vnc0 = bench::process_seconds(server.vnc_pid());
          t0 = now;
          return;
        }
        const double secs = std::chrono::duration<double>(now - t0).count();
        painted = (static_cast<double>(pattern.frames()) - frames0) / secs;
        xrdp_cpu = (bench::process_seconds(server.xrdp_pid()) - xrdp0) / secs;
        vnc_cpu = (bench::process_seconds(server.vnc_pid()) - vnc0) / secs;
      };
      std::optional<bench::ShownRate> rate;
      test::TempDir viewer_dir;
      switch (kind) {
        case Tab:
          rate = tab_turn(bench::program_options(), window);
          break;
        case Before:
          rate = tab_turn(kinds[k].program, window);
          break;
        case SameWork:
        case AsItComes:
          rate = viewer_rate(server, w, h, viewer_dir.path(), measure,
                             kind == SameWork ? kSameWork : kAsItComes, window);
          break;
      }
      if (!rate) return 1;
      pattern.stop();
      auto& f = figures[k];
      f.pictures.push_back(rate->pictures);
      f.cpu_ms.push_back(rate->cpu_ms_per_picture());
      f.x_share.push_back(rate->display_cpu);
      f.painted.push_back(painted);
      std::printf(
          "round %d: %s %.1f pictures/s, %.1f ms of CPU each (its processes %.0f %% of a core, "
          "its X server %.0f %%%s); pattern painted %.1f frames/s; xrdp %.0f %% of a core, its "
          "VNC server %.0f %%; pallwyn %s build, load %s\n",
          round + 1, name, rate->pictures, rate->cpu_ms_per_picture(),
          (rate->cpu - rate->display_cpu) * 100, rate->display_cpu * 100,
          rate->display_cpu > 0 ? "" : ", not found", painted, xrdp_cpu * 100, vnc_cpu * 100,
          build.c_str(), bench::load_1min().c_str());
      std::fflush(stdout);
    }
  }
  const auto fig = [&](Kind kind) -> const Figures& {
    return figures[std::find_if(kinds.begin(), kinds.end(),
                                [&](const Turn& t) { return t.kind == kind; }) -
                   kinds.begin()];
  };
  const double alone =
      session_alone_rate(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));

  std::printf(
      "\nRDP tab, %dx%d remote desktop, pallwyn %s build, load %s; medians of %d rounds of %lld "
      "s, each alone on the server\n",
      w, h, build.c_str(), bench::load_average().c_str(), rounds,
      static_cast<long long>(measure.count()));
  const double tm = percentile(fig(Tab).pictures, 0.5);
  const double oc = percentile(fig(Tab).cpu_ms, 0.5);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const Kind kind = kinds[k].kind;
    const auto& f = figures[k];
    const double pm = percentile(f.pictures, 0.5), cm = percentile(f.cpu_ms, 0.5);
    std::printf(
        "%s: %.1f pictures/s (of %.1f painted), %.1f ms of CPU per picture (%.0f %% of a core in "
        "its X server)",
        kinds[k].name.c_str(), pm, percentile(f.painted, 0.5), cm,
        percentile(f.x_share, 0.5) * 100);
    if (kind != Tab) {
      // Round by round as well: each round's turns ran minutes apart at most, under one load.
      std::vector<double> pictures, cpu;
      for (std::size_t r = 0; r < f.pictures.size(); ++r) {
        if (f.pictures[r] > 0) pictures.push_back(fig(Tab).pictures[r] / f.pictures[r]);
        if (f.cpu_ms[r] > 0) cpu.push_back(fig(Tab).cpu_ms[r] / f.cpu_ms[r]);
      }
      std::printf(
          "; tab / this: pictures %.2f, CPU per picture %.2f (medians of the rounds' ratios: "
          "%.2f, %.2f)",
          pm > 0 ? tm / pm : 0.0, cm > 0 ? oc / cm : 0.0, percentile(pictures, 0.5),
          percentile(cpu, 0.5));
    }
    std::printf("\n");
  }
  std::printf("the session alone, without a window: %.1f MB/s of bitmaps\n", alone / 1e6);
  const double om = percentile(ours, 0.5), op = percentile(ours, 0.99);
  const double dm = percentile(direct, 0.5), dp = percentile(direct, 0.99);
  std::printf("key-to-screen through the tab: median %.1f ms, p99 %.1f ms (%zu keys)\n", om, op,
              ours.size());
  std::printf("key-to-screen injected with XTest: median %.1f ms, p99 %.1f ms\n", dm, dp);
  std::printf("key-to-screen ratio (tab / XTest, median): %.2f (aim <= 2.0)\n",
              dm > 0 ? om / dm : 0.0);
  bench::row("RDP pictures/s, tab vs xfreerdp with the tab's settings (each alone)", tm,
             percentile(fig(SameWork).pictures, 0.5), "pictures/s");
  bench::row("RDP CPU per picture with the X server, tab vs xfreerdp with the tab's settings", oc,
             percentile(fig(SameWork).cpu_ms, 0.5), "ms", true);
  bench::row("RDP pictures/s, tab vs xfreerdp as it comes (each alone)", tm,
             percentile(fig(AsItComes).pictures, 0.5), "pictures/s");
  bench::row("RDP CPU per picture with the X server, tab vs xfreerdp as it comes", oc,
             percentile(fig(AsItComes).cpu_ms, 0.5), "ms", true);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    if (kinds[k].kind != Before) continue;
    bench::row("RDP pictures/s, tab vs the " + kinds[k].name, tm,
               percentile(figures[k].pictures, 0.5), "pictures/s");
    bench::row("RDP CPU per picture, tab vs the " + kinds[k].name, oc,
               percentile(figures[k].cpu_ms, 0.5), "ms", true);
  }
  bench::row("RDP key-to-screen median, tab vs XTest into the server", om, dm, "ms");
  bench::row("RDP key-to-screen p99, tab vs XTest into the server", op, dp, "ms");
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main() { return pallwyn::run(); }
