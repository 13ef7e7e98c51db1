// VNC tab in the real window against Xtigervnc (1920x1080) on loopback, each figure against a
// baseline in the same run:
// - while a video-like test pattern scrolls over the whole served screen (x_test_pattern.hpp,
//   each painted frame marked by a colour in the top left corner): distinct pictures the tab
//   showed per second, its marker pixel read back from the window's screen every millisecond,
//   against TigerVNC's own viewer (xtigervncviewer) on an Xvfb display of its own, read the
//   same way; and against our VNC session without a window (its painted rectangles read at
//   once, every bitmap acknowledged at once). Rounds interleave the three, each alone on the
//   server (the program ended before the viewer starts), the served size reset before each;
// - key-to-screen latency into a remote xterm (median, p99): from the key event on the tab's
//   desktop area to the xterm's first change on the window's screen, against the same key
//   injected straight into the served X server with XTest, whose picture takes the same way
//   back (the ratio is what the tab's input path adds).
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/channel.hpp"
#include "desktop_page_scripts.hpp"
#include "harness/page.hpp"
#include "harness/rdp_harness.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/vnc_harness.hpp"
#include "harness/webdriver.hpp"
#include "runtime/runtime.hpp"
#include "timing_reporter.hpp"
#include "vnc/client.hpp"
#include "vnc/session.hpp"
#include "vncclient/session.hpp"
#include "x_test_pattern.hpp"
// Last: it brings in Xlib, which defines None, True and False as macros.
#include "desktop_tab_bench.hpp"

namespace pallwyn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Outcome;
using test::Page;
using test::WebDriver;

constexpr int kSamples = 200;
constexpr std::uint16_t kWidth = 1920, kHeight = 1080;
constexpr int kRounds = 3;
std::chrono::seconds kMeasure = 10s;

using bench::percentile;
double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// Distinct marker pictures per second TigerVNC's viewer shows on its own display.
bench::ShownRate viewer_rate(std::uint16_t port, const std::string& display, const fs::path& dir) {
  test::BackgroundProcess viewer(
      {"/usr/bin/xtigervncviewer", "-display", display, "-geometry",
       std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+0+0", "-Shared=1",
       "-RemoteResize=0", "-AcceptClipboard=0", "-SendClipboard=0", "-SendPrimary=0",
       "127.0.0.1::" + std::to_string(port)},
      dir / "viewer.log", {"HOME=" + dir.string()});
  const auto rate = bench::marker_rate(display, {bench::kMarkerX, bench::kMarkerY},
                                       {kWidth - bench::kMarkerX, kHeight - bench::kMarkerY}, 4s,
                                       kMeasure, "/usr/bin/xtigervncviewer");
  if (!viewer.running() || rate.pictures <= 0)
    std::fprintf(stderr, "xtigervncviewer %s; its log:\n%s\n",
                 viewer.running() ? "showed no picture" : "ended early",
                 test::read_file(dir / "viewer.log").c_str());
  return rate;
}

// Counts distinct marker pictures in what the session paints, then hands everything on to
// the tab's sink.
class MarkerSink final : public vnc::VncSink {
 public:
  MarkerSink(std::shared_ptr<vnc::VncSink> inner, std::shared_ptr<desktop::Surface> surface)
      : inner_(std::move(inner)), surface_(std::move(surface)) {}
  void on_desktop_size(std::uint16_t w, std::uint16_t h, bool first) override {
    inner_->on_desktop_size(w, h, first);
  }
  std::uint64_t on_painted(vnc::Rect r) override {
    if (r.x <= bench::kMarkerX && bench::kMarkerX < r.x + r.width && r.y <= bench::kMarkerY &&
        bench::kMarkerY < r.y + r.height) {
      int now = -1;
      {
        auto a = surface_->access();
        if (a.contains({bench::kMarkerX, bench::kMarkerY, 1, 1})) {
          const std::uint8_t* p = a.at(bench::kMarkerX, bench::kMarkerY);  // B, G, R
          now = bench::marker_index(p[2], p[1], p[0]);
        }
      }
      if (now != last_ && last_ >= 0) ++pictures;
      last_ = now;
    }
    return inner_->on_painted(r);
  }
  void on_update_done() override { inner_->on_update_done(); }
  void on_cursor(std::uint16_t w, std::uint16_t h, std::uint16_t hx, std::uint16_t hy,
                 std::span<const std::uint8_t> rgba) override {
    inner_->on_cursor(w, h, hx, hy, rgba);
  }
  void on_pointer_hidden() override { inner_->on_pointer_hidden(); }
  void on_clipboard(std::string_view t) override { inner_->on_clipboard(t); }
  void on_closed(std::optional<std::string> reason, bool error) override {
    inner_->on_closed(std::move(reason), error);
  }
  std::atomic<std::uint64_t> pictures{0};

 private:
  std::shared_ptr<vnc::VncSink> inner_;
  std::shared_ptr<desktop::Surface> surface_;
  int last_ = -1;
};

// Takes every message off the tab's queue at once and acknowledges each bitmap: the page at
// its best.
asio::awaitable<void> drain(desktop::DesktopReceiver events,
                            std::shared_ptr<runtime::UnboundedQueue<vnc::VncInput>> input) {
  for (;;) {
    auto m = co_await events.recv();
    if (!m) co_return;
    if (m->size() >= 9 && (*m)[0] == 2) (void)input->push(vnc::VncAckInput{m->size() - 9});
  }
}

// Distinct marker pictures per second our VNC session delivers without a window.
double session_alone_rate(std::uint16_t port) {
  runtime::Runtime rt(2);
  auto input = std::make_shared<runtime::UnboundedQueue<vnc::VncInput>>();
  std::shared_ptr<MarkerSink> sink;
  const bool started =
      asio::co_spawn(
          rt.executor(),
          [&]() -> asio::awaitable<bool> {
            asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
            std::error_code ec;
            co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), port},
                                          asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return false;
            socket.set_option(asio::ip::tcp::no_delay(true));
            vnc::VncSettings settings;
            settings.shared = true;
            auto events = desktop::make_desktop_queue();
            auto surface = vncclient::desktop_surface(events.sender, input);
            settings.picture = surface;
            auto client = co_await vnc::vnc_login_with_timeout(std::move(socket), settings);
            if (!client) co_return false;
            sink = std::make_shared<MarkerSink>(
                vncclient::make_desktop_sink(std::move(events.sender), input, surface), surface);
            rt.spawn(drain(std::move(events.receiver), input));
            rt.spawn(vnc::run_vnc_session(std::move(*client), input, sink));
            co_return true;
          },
          asio::use_future)
          .get();
  if (!started) return 0;
  std::this_thread::sleep_for(3s);
  const auto p0 = sink->pictures.load();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kMeasure);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double rate = (sink->pictures.load() - p0) / secs;
  (void)input->push(vnc::VncCloseInput{});
  std::this_thread::sleep_for(200ms);
  rt.shutdown();
  return rate;
}

// The served desktop back at its size: a viewer may have resized it (xtigervncviewer asks for
// its own window's size), and the pattern and the markers are placed for this one.
bool reset_size(test::VncServer& server) {
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  std::string out;
  (void)server.run_x({"/usr/bin/xrandr", "-s", size});
  server.run_x({"/usr/bin/xdpyinfo"}, &out);
  if (out.find("dimensions:    " + size + " pixels") == std::string::npos)
    return std::fprintf(stderr, "the served desktop is not %s\n", size.c_str()), false;
  return true;
}

// The program's window with the VNC tab connected at the served size, in a data folder of its
// own.
std::unique_ptr<Page> open_tab(const test::VncServer& server, const fs::path& data) {
  const Json connection = {
      {"kind", "connection"},
      {"id", "c-vnc"},
      {"name", "vnc-bench"},
      {"protocol", "vnc"},
      {"vnc",
       {{"host", "127.0.0.1"}, {"port", server.port()}, {"shared", true}, {"noPassword", true}}}};
  bench::write_workspace(data, connection);
  auto b = std::make_unique<Page>(data, bench::program_options());
  if (auto r = bench::open_window(*b); !r)
    return std::fprintf(stderr, "window: %s\n", r.error().c_str()), nullptr;
  (void)b->js(R"(
    const row = document.querySelector("[data-kind='connection'][data-node-id='c-vnc']");
    row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));
    return true;)");
  if (!b->wait("return !!document.querySelector('.desktop-pane[data-status=\"connected\"]')") ||
      !b->wait("const c = document.querySelector('canvas.desktop-canvas'); return !!c && c.width "
               "=== 1920 && c.height === 1080"))
    return std::fprintf(stderr, "the tab did not connect\n"), nullptr;
  std::this_thread::sleep_for(2s);  // let the first full picture land
  return b;
}

std::string window_display() {
  const char* shown = std::getenv("DISPLAY");
  return shown ? shown : ":0";
}

// Key-to-screen through the tab and with XTest, the window open on its own.
std::optional<bench::KeyLatencies> keys_alone(test::VncServer& server) {
  const fs::path sink = server.dir() / "typed";
  const pid_t xterm =
      server.spawn_x({"/usr/bin/xterm", "-geometry", "60x8+96+80", "-bg", "white", "-fg", "black",
                      "-e", "/bin/sh", "-c", "cat > '" + sink.string() + "'"});
  std::this_thread::sleep_for(1s);
  test::TempDir data;
  auto b = open_tab(server, data.path());
  if (!b) return std::nullopt;
  // What the window shows of the xterm (its geometry is fixed above; 6 x 13 cells).
  const auto xterm_box =
      bench::desktop_box_on_screen(*b, window_display(), 96, 80, 60 * 6 + 4, 8 * 13 + 4);
  if (!xterm_box) return std::fprintf(stderr, "the tab is not on the screen\n"), std::nullopt;
  bench::ScreenWatch xterm_shown(window_display(), *xterm_box);
  if (!xterm_shown.start()) return std::nullopt;
  int samples = kSamples;
  if (const char* n = std::getenv("PALLWYN_BENCH_KEYS"); n && std::atoi(n) > 0)
    samples = std::atoi(n);
  // The pointer rests on the xterm, so the XTest keys go to it.
  auto keys = bench::key_latencies(*b, server.display(), 96 + 180, 80 + 50, samples, xterm_shown);
  xterm_shown.stop();
  server.stop_x(xterm);
  return keys;
}

// Pictures per second the tab alone shows, the program started for this round and ended after.
std::optional<bench::ShownRate> tab_alone(const test::VncServer& server) {
  test::TempDir data;
  auto b = open_tab(server, data.path());
  if (!b) return std::nullopt;
  const std::string display = window_display();
  const auto marker =
      bench::desktop_box_on_screen(*b, display, bench::kMarkerX, bench::kMarkerY, 1, 1);
  const auto last_marker = bench::desktop_box_on_screen(*b, display, kWidth - bench::kMarkerX,
                                                        kHeight - bench::kMarkerY, 1, 1);
  if (!marker || !last_marker)
    return std::fprintf(stderr, "the tab is not on the screen\n"), std::nullopt;
  const auto rate =
      bench::marker_rate(display, *marker, *last_marker, 1s, kMeasure, bench::program_exe());
  b.reset();
  if (!bench::wait_program_ended(bench::program_exe()))
    return std::fprintf(stderr, "the program did not end\n"), std::nullopt;
  return rate;
}

int run() {
  const std::string build = bench::build_type();
  if (!fs::exists("/usr/bin/xtigervncviewer"))
    return std::fprintf(stderr, "missing xtigervncviewer (tigervnc-viewer)\n"), 1;
  kMeasure = bench::seconds_from_env(kMeasure);
  const int rounds = bench::rounds_from_env(kRounds);
  test::VncServerOptions options;
  options.width = kWidth;
  options.height = kHeight;
  test::VncServer server(options);
  if (!server.ok()) return std::fprintf(stderr, "%s\n", server.log().c_str()), 1;

  const auto keys = keys_alone(server);
  if (!keys || !bench::wait_program_ended(bench::program_exe())) return 1;
  const auto& ours = keys->tab;
  const auto& direct = keys->direct;

  // Pictures while the whole screen changes: each round the tab alone on the server (the
  // program started for it and ended after), then xtigervncviewer alone, then our session
  // without a window; the served size reset and the pattern restarted before each.
  test::TempDir viewer_dir;
  // Taller than the desktop: a window the size of the whole screen the viewer shrinks ("to
  // avoid accidental full screen"), and it would show only part of the desktop.
  bench::OwnXvfb viewer_display(viewer_dir.path(), kWidth, kHeight + 120);
  if (viewer_display.display.empty()) return std::fprintf(stderr, "no Xvfb for the viewer\n"), 1;
  std::vector<double> pictures, theirs, alone, painted, our_cpu, their_cpu;
  const auto fresh_pattern = [&]() -> std::unique_ptr<bench::TestPattern> {
    if (!reset_size(server)) return nullptr;
    auto pattern = std::make_unique<bench::TestPattern>(server.display());
    if (!pattern->start()) return std::fprintf(stderr, "no test pattern\n"), nullptr;
    std::this_thread::sleep_for(1s);
    return pattern;
  };
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d: the tab\n", round + 1);  // a profiler may attach now
    std::fflush(stdout);
    auto pattern = fresh_pattern();
    if (!pattern) return 1;
    const auto f0 = pattern->frames();
    const auto t0 = std::chrono::steady_clock::now();
    const auto tab = tab_alone(server);
    if (!tab) return 1;
    pictures.push_back(tab->pictures);
    our_cpu.push_back(tab->cpu_ms_per_picture());
    painted.push_back((pattern->frames() - f0) /
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    pattern = fresh_pattern();
    if (!pattern) return 1;
    const auto viewer = viewer_rate(server.port(), viewer_display.display, viewer_dir.path());
    theirs.push_back(viewer.pictures);
    their_cpu.push_back(viewer.cpu_ms_per_picture());
    pattern = fresh_pattern();
    if (!pattern) return 1;
    alone.push_back(session_alone_rate(server.port()));
    std::printf(
        "round %d: tab %.1f pictures/s (%.1f ms of CPU each), xtigervncviewer %.1f pictures/s "
        "(%.1f ms), our session without a window %.1f pictures/s; pattern painted %.1f "
        "frames/s; load %s\n",
        round + 1, pictures.back(), our_cpu.back(), theirs.back(), their_cpu.back(), alone.back(),
        painted.back(), bench::load_1min().c_str());
    std::fflush(stdout);
  }

  std::printf(
      "\nVNC tab, %ux%u Xtigervnc, window 1600x1000, pallwyn %s build, load %s; "
      "medians of %d rounds of %lld s, each alone on the server\n",
      kWidth, kHeight, build.c_str(), bench::load_average().c_str(), rounds,
      static_cast<long long>(kMeasure.count()));
  const double p = median(pictures), t = median(theirs);
  std::printf(
      "pictures drawn per second, whole screen changing: tab %.1f, xtigervncviewer %.1f, "
      "pattern painted %.1f; ratio (tab / viewer) %.2f\n",
      p, t, median(painted), t > 0 ? p / t : 0.0);
  std::printf(
      "CPU per picture shown (the program with its web processes): tab %.1f ms, "
      "xtigervncviewer %.1f ms; ratio (viewer / tab) %.2f\n",
      median(our_cpu), median(their_cpu),
      median(our_cpu) > 0 ? median(their_cpu) / median(our_cpu) : 0.0);
  std::printf("our VNC session without a window: %.1f pictures/s (tab / session alone %.2f)\n",
              median(alone), median(alone) > 0 ? p / median(alone) : 0.0);
  const double om = percentile(ours, 0.5), op = percentile(ours, 0.99);
  const double dm = percentile(direct, 0.5), dp = percentile(direct, 0.99);
  std::printf("key-to-screen through the tab: median %.1f ms, p99 %.1f ms (%zu keys)\n", om, op,
              ours.size());
  std::printf("key-to-screen injected with XTest: median %.1f ms, p99 %.1f ms\n", dm, dp);
  std::printf("key-to-screen ratio (tab / XTest, median): %.2f\n", dm > 0 ? om / dm : 0.0);
  bench::row("VNC pictures/s, tab vs xtigervncviewer (each alone)", p, t, "pictures/s");
  bench::row("VNC CPU per picture, tab vs xtigervncviewer", median(our_cpu), median(their_cpu),
             "ms", true);
  bench::row("VNC pictures/s, tab vs our session without a window", p, median(alone), "pictures/s");
  bench::row("VNC key-to-screen median, tab vs XTest into the server", om, dm, "ms");
  bench::row("VNC key-to-screen p99, tab vs XTest into the server", op, dp, "ms");
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main() { return pallwyn::run(); }
