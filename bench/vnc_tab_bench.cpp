// VNC tab in the real window against Xtigervnc (1920x1080) on loopback, each figure against a
// baseline in the same run:
// - while a video-like test pattern scrolls over the whole served screen (x_test_pattern.hpp,
//   each painted frame marked by a colour in the top left corner): distinct pictures the tab
//   showed per second, its marker pixel read back from the window's screen every millisecond,
//   against TigerVNC's own viewer (xtigervncviewer) on an Xvfb display of its own, read the
//   same way. The viewer runs twice: asking for lossless Tight as the tab does (the same work
//   for the server and the client: the main figure), and with its defaults, where the server
//   sends it JPEG (cheaper to make and to decode: context only). And against our VNC session
//   without a window (its painted rectangles read at once, every bitmap acknowledged at once).
//   Rounds interleave them, the order turned by one each round, each alone on the server (the
//   program ended before the viewer starts), the served size reset and the pattern restarted
//   before each. Beside each: the server's CPU and the pattern's frames over the same time, and
//   what the server says it sent that client (its encoder's summary when the client leaves);
//   PALLWYN_BENCH_BEFORE names an earlier build whose tab takes its own turn in every round;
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
#include <functional>
#include <memory>
#include <sstream>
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
#include "vnc_tab_turns.hpp"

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

using bench::open_tab;
using bench::percentile;
using bench::reset_size;
using bench::server_sent;
using bench::tab_alone;
using bench::viewer_rate;
using bench::window_display;
double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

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

// Distinct marker pictures per second our VNC session delivers without a window, and the CPU
// this process used meanwhile (the session, and the pattern's thread, which mostly waits).
bench::ShownRate session_alone_rate(std::uint16_t port, const std::function<void(bool)>& window) {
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
  if (!started) return {};
  std::this_thread::sleep_for(3s);
  const auto p0 = sink->pictures.load();
  const double cpu0 = bench::process_seconds(::getpid());
  if (window) window(true);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kMeasure);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double rate = (sink->pictures.load() - p0) / secs;
  const double cpu = (bench::process_seconds(::getpid()) - cpu0) / secs;
  if (window) window(false);
  (void)input->push(vnc::VncCloseInput{});
  std::this_thread::sleep_for(200ms);
  rt.shutdown();
  return bench::ShownRate{.pictures = rate, .whole = rate, .cpu = cpu};
}

// Key-to-screen through the tab and with XTest, the window open on its own.
std::optional<bench::KeyLatencies> keys_alone(test::VncServer& server) {
  const fs::path sink = server.dir() / "typed";
  const pid_t xterm =
      server.spawn_x({"/usr/bin/xterm", "-geometry", "60x8+96+80", "-bg", "white", "-fg", "black",
                      "-e", "/bin/sh", "-c", "cat > '" + sink.string() + "'"});
  std::this_thread::sleep_for(1s);
  test::TempDir data;
  auto b = open_tab(server, data.path(), kWidth, kHeight);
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

int run() {
  const std::string build = bench::build_type();
  if (!fs::exists("/usr/bin/xtigervncviewer"))
    return std::fprintf(stderr, "missing xtigervncviewer (tigervnc-viewer)\n"), 1;
  kMeasure = bench::seconds_from_env(kMeasure);
  const bench::VncTurn shape{kWidth, kHeight, kMeasure, false};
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

  // Pictures while the whole screen changes: each round every client alone on the server (the
  // program started for its turn and ended after), the order turned by one each round; the
  // served size reset and the pattern restarted before each turn.
  test::TempDir viewer_dir;
  // Taller than the desktop: a window the size of the whole screen the viewer shrinks ("to
  // avoid accidental full screen"), and it would show only part of the desktop.
  bench::OwnXvfb viewer_display(viewer_dir.path(), kWidth, kHeight + 120);
  if (viewer_display.display.empty()) return std::fprintf(stderr, "no Xvfb for the viewer\n"), 1;

  test::PageOptions before;
  if (const char* exe = std::getenv("PALLWYN_BENCH_BEFORE"); exe && *exe) before.binary = exe;
  enum Kind { Tab, Lossless, Jpeg, Alone, Before };
  std::vector<Kind> kinds = {Tab, Lossless, Jpeg, Alone};
  if (!before.binary.empty()) kinds.push_back(Before);
  const char* names[] = {"tab", "xtigervncviewer lossless Tight", "xtigervncviewer default (JPEG)",
                         "our session without a window", "tab of the build before"};
  struct Figures {
    std::vector<double> pictures, cpu_ms, server_cpu, painted, server_bytes;
  };
  std::vector<Figures> figures(kinds.size());
  std::size_t log_seen = server.log().size();

  for (int round = 0; round < rounds; ++round) {
    for (std::size_t turn = 0; turn < kinds.size(); ++turn) {
      const std::size_t k = (turn + round) % kinds.size();
      const Kind kind = kinds[k];
      std::printf("round %d: %s\n", round + 1, names[kind]);  // a profiler may attach now
      std::fflush(stdout);
      if (!reset_size(server, kWidth, kHeight)) return 1;
      bench::TestPattern pattern(server.display());
      if (!pattern.start()) return std::fprintf(stderr, "no test pattern\n"), 1;
      std::this_thread::sleep_for(1s);
      // The server's CPU and the pattern's frames over the measurement itself.
      double cpu0 = 0, frames0 = 0, server_cpu = 0, painted = 0;
      std::chrono::steady_clock::time_point t0;
      const auto window = [&](bool start) {
        const auto now = std::chrono::steady_clock::now();
        if (start) {
          cpu0 = bench::process_seconds(server.pid());
          frames0 = static_cast<double>(pattern.frames());
          t0 = now;
          return;
        }
        const double secs = std::chrono::duration<double>(now - t0).count();
        server_cpu = (bench::process_seconds(server.pid()) - cpu0) / secs;
        painted = (static_cast<double>(pattern.frames()) - frames0) / secs;
      };
      std::optional<bench::ShownRate> rate;
      switch (kind) {
        case Tab:
          rate = tab_alone(server, bench::program_options(), shape, window);
          break;
        case Before:
          rate = tab_alone(server, before, shape, window);
          break;
        case Lossless:
        case Jpeg:
          rate = viewer_rate(server.port(), viewer_display.display, viewer_dir.path(),
                             kind == Lossless, shape, window);
          break;
        case Alone:
          rate = session_alone_rate(server.port(), window);
          break;
      }
      if (!rate) return 1;
      pattern.stop();
      const auto sent = server_sent(server, log_seen);
      auto& f = figures[k];
      f.pictures.push_back(rate->pictures);
      f.cpu_ms.push_back(rate->cpu_ms_per_picture());
      f.server_cpu.push_back(server_cpu);
      f.painted.push_back(painted);
      f.server_bytes.push_back(sent.updates ? sent.bytes / sent.updates : 0);
      std::printf(
          "round %d: %s %.1f pictures/s (%.1f ms of CPU each%s); server %.0f %% of a core, "
          "pattern painted %.1f frames/s; server sent %llu updates, %.2f MB each: %s; load %s\n",
          round + 1, names[kind], rate->pictures, rate->cpu_ms_per_picture(),
          kind == Alone ? ", this process" : "", server_cpu * 100, painted,
          static_cast<unsigned long long>(sent.updates),
          sent.updates ? sent.bytes / sent.updates / 1e6 : 0.0, sent.summary.c_str(),
          bench::load_1min().c_str());
      std::fflush(stdout);
    }
  }
  const auto fig = [&](Kind kind) -> const Figures& {
    return figures[std::find(kinds.begin(), kinds.end(), kind) - kinds.begin()];
  };

  std::printf(
      "\nVNC tab, %ux%u Xtigervnc, window 1600x1000, pallwyn %s build, load %s; "
      "medians of %d rounds of %lld s, each alone on the server\n",
      kWidth, kHeight, build.c_str(), bench::load_average().c_str(), rounds,
      static_cast<long long>(kMeasure.count()));
  for (const Kind kind : kinds) {
    const auto& f = fig(kind);
    std::printf(
        "%-32s %5.1f pictures/s, %5.1f ms of CPU each; server %3.0f %% of a core, pattern "
        "%.1f frames/s, %.2f MB an update\n",
        names[kind], median(f.pictures), median(f.cpu_ms), median(f.server_cpu) * 100,
        median(f.painted), median(f.server_bytes) / 1e6);
  }
  const double p = median(fig(Tab).pictures), c = median(fig(Tab).cpu_ms);
  bench::row("VNC pictures/s, tab vs xtigervncviewer, both lossless Tight (each alone)", p,
             median(fig(Lossless).pictures), "pictures/s");
  bench::row("VNC CPU per picture, tab vs xtigervncviewer, both lossless Tight", c,
             median(fig(Lossless).cpu_ms), "ms", true);
  bench::row("VNC pictures/s, tab (lossless Tight) vs xtigervncviewer default (JPEG)", p,
             median(fig(Jpeg).pictures), "pictures/s");
  bench::row("VNC CPU per picture, tab (lossless Tight) vs xtigervncviewer default (JPEG)", c,
             median(fig(Jpeg).cpu_ms), "ms", true);
  bench::row("VNC pictures/s, tab vs our session without a window", p, median(fig(Alone).pictures),
             "pictures/s");
  if (!before.binary.empty()) {
    bench::row("VNC pictures/s, tab vs the build before", p, median(fig(Before).pictures),
               "pictures/s");
    bench::row("VNC CPU per picture, tab vs the build before", c, median(fig(Before).cpu_ms), "ms",
               true);
  }
  const double om = percentile(ours, 0.5), op = percentile(ours, 0.99);
  const double dm = percentile(direct, 0.5), dp = percentile(direct, 0.99);
  std::printf("key-to-screen through the tab: median %.1f ms, p99 %.1f ms (%zu keys)\n", om, op,
              ours.size());
  std::printf("key-to-screen injected with XTest: median %.1f ms, p99 %.1f ms\n", dm, dp);
  std::printf("key-to-screen ratio (tab / XTest, median): %.2f\n", dm > 0 ? om / dm : 0.0);
  bench::row("VNC key-to-screen median, tab vs XTest into the server", om, dm, "ms");
  bench::row("VNC key-to-screen p99, tab vs XTest into the server", op, dp, "ms");
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main() { return pallwyn::run(); }
