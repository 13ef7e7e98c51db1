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

// Distinct marker pictures per second TigerVNC's viewer shows on its own display. `lossless`:
// it asks for Tight without JPEG in full colour, what the tab asks for (naming the encoding and
// the colour turns its automatic choice off); otherwise its defaults.
bench::ShownRate viewer_rate(std::uint16_t port, const std::string& display, const fs::path& dir,
                             bool lossless, const std::function<void(bool)>& window) {
  std::vector<std::string> argv = {"/usr/bin/xtigervncviewer",
                                   "-display",
                                   display,
                                   "-geometry",
                                   std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+0+0",
                                   "-Shared=1",
                                   "-RemoteResize=0",
                                   "-AcceptClipboard=0",
                                   "-SendClipboard=0",
                                   "-SendPrimary=0"};
  if (lossless)
    argv.insert(argv.end(),
                {"-AutoSelect=0", "-NoJPEG=1", "-PreferredEncoding=Tight", "-FullColor=1"});
  argv.push_back("127.0.0.1::" + std::to_string(port));
  test::BackgroundProcess viewer(argv, dir / "viewer.log", {"HOME=" + dir.string()});
  const auto rate = bench::marker_rate(display, {bench::kMarkerX, bench::kMarkerY},
                                       {kWidth - bench::kMarkerX, kHeight - bench::kMarkerY}, 4s,
                                       kMeasure, "/usr/bin/xtigervncviewer", window);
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
  return {rate, cpu};
}

// What the server says it sent one client, from the summary its encoder logs when the client
// leaves: the updates, the bytes, and each kind's share of the bytes ("Tight Full Colour 97 %").
struct ServerSent {
  std::uint64_t updates = 0;
  double bytes = 0;
  std::string summary = "no summary in the server's log";
};

// A size as the server's log writes it ("48 B", "1.5 MiB").
double logged_bytes(const std::string& line) {
  double v = 0;
  char unit[8] = {};
  if (std::sscanf(line.c_str(), "%lf %7s", &v, unit) != 2) return 0;
  const std::string u = unit;
  const double scale = u == "KiB" ? 1024.0 : u == "MiB" ? 1048576.0 : u == "GiB" ? 1073741824.0 : 1;
  return v * scale;
}

// The summary after `seen` in the server's log (moved past it), waiting a little for the
// client's leaving to be logged.
ServerSent server_sent(const test::VncServer& server, std::size_t& seen) {
  ServerSent out;
  std::string log;
  for (int i = 0; i < 40; ++i) {
    log = server.log();
    if (log.size() > seen && log.find("Total:", seen) != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  if (log.size() <= seen) return out;
  std::istringstream lines(log.substr(seen));
  seen = log.size();
  const std::string tag = "EncodeManager:";
  std::string encoder, kind;
  std::vector<std::pair<std::string, double>> parts;
  bool bytes_next = false, total = false;
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(tag);
    if (at == std::string::npos) continue;
    std::string text = line.substr(at + tag.size());
    const std::size_t indent = text.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    text = text.substr(indent);
    if (text.starts_with("Framebuffer updates:")) {
      out.updates = std::strtoull(text.c_str() + 20, nullptr, 10);
      parts.clear();
    } else if (bytes_next) {
      if (total)
        out.bytes = logged_bytes(text);
      else
        parts.emplace_back(encoder + " " + kind, logged_bytes(text));
      bytes_next = false;
    } else if (text.ends_with(":")) {
      encoder = text.substr(0, text.size() - 1);
    } else if (const auto colon = text.find(": "); colon != std::string::npos) {
      kind = text.substr(0, colon);
      total = kind == "Total";
      bytes_next = true;
    }
  }
  if (out.bytes <= 0) return out;
  out.summary.clear();
  for (const auto& [name, bytes] : parts) {
    if (bytes < out.bytes * 0.005) continue;
    if (!out.summary.empty()) out.summary += ", ";
    out.summary +=
        name + " " + std::to_string(static_cast<int>(bytes * 100 / out.bytes + 0.5)) + " %";
  }
  return out;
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
std::unique_ptr<Page> open_tab(const test::VncServer& server, const fs::path& data,
                               const test::PageOptions& program = bench::program_options()) {
  const Json connection = {
      {"kind", "connection"},
      {"id", "c-vnc"},
      {"name", "vnc-bench"},
      {"protocol", "vnc"},
      {"vnc",
       {{"host", "127.0.0.1"}, {"port", server.port()}, {"shared", true}, {"noPassword", true}}}};
  bench::write_workspace(data, connection);
  auto b = std::make_unique<Page>(data, program);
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
std::optional<bench::ShownRate> tab_alone(const test::VncServer& server,
                                          const test::PageOptions& program,
                                          const std::function<void(bool)>& window) {
  test::TempDir data;
  auto b = open_tab(server, data.path(), program);
  if (!b) return std::nullopt;
  const std::string display = window_display();
  const auto marker =
      bench::desktop_box_on_screen(*b, display, bench::kMarkerX, bench::kMarkerY, 1, 1);
  const auto last_marker = bench::desktop_box_on_screen(*b, display, kWidth - bench::kMarkerX,
                                                        kHeight - bench::kMarkerY, 1, 1);
  if (!marker || !last_marker)
    return std::fprintf(stderr, "the tab is not on the screen\n"), std::nullopt;
  const fs::path exe = program.binary.empty() ? bench::program_exe() : fs::path(program.binary);
  const auto rate = bench::marker_rate(display, *marker, *last_marker, 1s, kMeasure, exe, window);
  b.reset();
  if (!bench::wait_program_ended(exe))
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
      if (!reset_size(server)) return 1;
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
          rate = tab_alone(server, bench::program_options(), window);
          break;
        case Before:
          rate = tab_alone(server, before, window);
          break;
        case Lossless:
        case Jpeg:
          rate = viewer_rate(server.port(), viewer_display.display, viewer_dir.path(),
                             kind == Lossless, window);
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
