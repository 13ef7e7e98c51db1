// The RDP session against FreeRDP's own X11 client on the same server in the same run.
//
// The server is freerdp-shadow-cli (/sec:tls) sharing a 1920x1080 Xvfb display on which a
// test pattern scrolls without pause (x_test_pattern.hpp); each painted frame carries a marker
// colour in the top left corner. A viewer's frame rate is the number of distinct marker
// pictures it got per second:
// - our session: `run_rdp_session` with a sink that reads the marker pixel out of every
//   flushed rectangle covering it, acknowledged every 2 ms as a fast tab would;
// - xfreerdp /sec:tls /gdi:sw, full size on an Xvfb display of its own: the marker pixel read
//   back from that display every millisecond. Once as it comes (it then asks for the graphics
//   pipeline with H.264), once with -gfx (bitmap updates, which is what our session asks for).
// Then, with no acknowledgement at all, the high-water mark of the bytes the session keeps
// sent but unacknowledged: the window resets after 5 s of silence and logs the count it held.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench_row.hpp"
#include "harness/rdp_harness.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "rdp/session.hpp"
#include "timing_reporter.hpp"
#include "x_test_pattern.hpp"

namespace pallwyn {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::BackgroundProcess;

constexpr std::uint16_t kWidth = 1920, kHeight = 1080;
constexpr auto kWarmUp = 3s;
constexpr auto kMeasure = 10s;
constexpr int kRounds = 3;

// An Xvfb of the benchmark's size; the display number is the server's own choice.
struct Xvfb {
  BackgroundProcess process;
  std::string display;
  Xvfb(const fs::path& dir, const std::string& name) {
    const auto number = dir / (name + ".display");
    process = BackgroundProcess(
        {"/bin/sh", "-c",
         "exec /usr/bin/Xvfb -displayfd 3 -nolisten tcp -screen 0 " + std::to_string(kWidth) + "x" +
             std::to_string(kHeight) + "x24 3>'" + number.string() + "'"},
        dir / (name + ".log"));
    for (int i = 0; i < 400 && display.empty(); ++i) {
      std::this_thread::sleep_for(25ms);
      auto text = fs::exists(number) ? test::read_file(number) : std::string();
      if (!text.empty() && text.back() == '\n') display = ":" + text.substr(0, text.size() - 1);
    }
  }
};

class CountingSink final : public rdp::RdpSink {
 public:
  void on_connected(std::uint16_t, std::uint16_t) override { connected = true; }
  void on_resized(std::uint16_t, std::uint16_t) override {}
  void on_bitmap(const rdp::FrameView& frame, rdp::FrameRect r) override {
    bytes += r.bytes();
    ++rects;
    if (r.x <= bench::kMarkerX && bench::kMarkerX < r.x + r.width && r.y <= bench::kMarkerY &&
        bench::kMarkerY < r.y + r.height) {
      const std::uint8_t* p =
          frame.data + std::size_t(bench::kMarkerY) * frame.stride + bench::kMarkerX * 4;
      const int now = bench::marker_index(p[0], p[1], p[2]);
      if (now != last_ && last_ >= 0) ++pictures;
      last_ = now;
    }
  }
  void on_pointer(const rdp::RdpPointerImage&) override {}
  void on_pointer_default() override {}
  void on_pointer_hidden() override {}

  std::atomic<bool> connected{false};
  std::atomic<std::uint64_t> bytes{0}, rects{0}, pictures{0};

 private:
  int last_ = -1;
};

class AcceptAll final : public rdp::RdpTrust {
 public:
  bool confirm(const std::string&) override { return true; }
};

// One session on its own thread, as the opening command runs it.
class Session {
 public:
  explicit Session(std::uint16_t port) : channel_(rdp::make_rdp_input_channel()) {
    params_.config.host = "127.0.0.1";
    params_.config.port = port;
    params_.config.username = "bench";
    params_.config.password = "unused";
    params_.config.width = kWidth;
    params_.config.height = kHeight;
    params_.config.sound = false;
    params_.config.security = rdp::RdpSecurity::Tls;
    params_.input = channel_.receiver;
    params_.sink = &sink;
    params_.trust = &trust_;
    params_.log = [this](std::string_view line) {
      std::lock_guard lock(log_mutex_);
      log_ += std::string(line) + "\n";
      // The count the window held when it reset, and what the sink had been given since.
      static const std::regex reset("não confirmou ([0-9]+) bytes");
      std::smatch m;
      const std::string text(line);
      if (std::regex_search(text, m, reset)) {
        resets.push_back(std::stoull(m[1]));
        const std::uint64_t now = sink.bytes.load();
        delivered_between_resets.push_back(now - at_last_reset_);
        at_last_reset_ = now;
      }
    };
    thread_ = std::thread([this] { outcome_ = rdp::run_rdp_session(params_); });
  }
  ~Session() {
    channel_.sender.push(rdp::input::Close{});
    if (thread_.joinable()) thread_.join();
  }
  bool wait_connected() {
    for (int i = 0; i < 600 && !sink.connected; ++i) std::this_thread::sleep_for(50ms);
    return sink.connected;
  }
  void ack(std::uint64_t bytes) { channel_.sender.push(rdp::input::Ack{bytes}); }
  std::string log() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }
  std::vector<std::uint64_t> reset_counts() {
    std::lock_guard lock(log_mutex_);
    return resets;
  }
  std::vector<std::uint64_t> delivered() {
    std::lock_guard lock(log_mutex_);
    return delivered_between_resets;
  }

  CountingSink sink;

 private:
  rdp::RdpInputChannel channel_;
  AcceptAll trust_;
  rdp::RdpSessionParams params_;
  std::thread thread_;
  std::optional<rdp::RdpOutcome> outcome_;
  std::mutex log_mutex_;
  std::string log_;
  std::vector<std::uint64_t> resets, delivered_between_resets;
  std::uint64_t at_last_reset_ = 0;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Pictures per second of our session, acknowledged every 2 ms.
double ours_rate(std::uint16_t port, double* bytes_per_s) {
  Session s(port);
  if (!s.wait_connected()) {
    std::fprintf(stderr, "our session did not connect:\n%s\n", s.log().c_str());
    return 0;
  }
  std::atomic<bool> acking{true};
  std::thread acker([&] {
    std::uint64_t acked = 0;
    while (acking) {
      const std::uint64_t now = s.sink.bytes.load();
      if (now > acked) s.ack(now - acked), acked = now;
      std::this_thread::sleep_for(2ms);
    }
  });
  std::this_thread::sleep_for(kWarmUp);
  const auto p0 = s.sink.pictures.load();
  const auto b0 = s.sink.bytes.load();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kMeasure);
  const double secs = seconds_since(t0);
  const double rate = (s.sink.pictures.load() - p0) / secs;
  *bytes_per_s = (s.sink.bytes.load() - b0) / secs;
  acking = false;
  acker.join();
  return rate;
}

// Pictures per second xfreerdp shows on its own display.
double xfreerdp_rate(std::uint16_t port, const std::string& client_display, const fs::path& dir,
                     bool gfx) {
  std::vector<std::string> argv = {"/usr/bin/xfreerdp",
                                   "/v:127.0.0.1:" + std::to_string(port),
                                   "/sec:tls",
                                   "/cert:ignore",
                                   "/u:bench",
                                   "/p:unused",
                                   "/w:" + std::to_string(kWidth),
                                   "/h:" + std::to_string(kHeight),
                                   "/gdi:sw"};
  if (!gfx) argv.push_back("-gfx");
  BackgroundProcess client(argv, dir / "xfreerdp.log",
                           {"DISPLAY=" + client_display, "HOME=" + dir.string()});
  // Its window sits at the origin of a display without a window manager.
  bench::MarkerWatch watch(client_display, bench::kMarkerX, bench::kMarkerY);
  if (!watch.start()) return 0;
  std::this_thread::sleep_for(kWarmUp + 2s);  // connecting takes part of it
  const auto c0 = watch.changes();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kMeasure);
  const double rate = (watch.changes() - c0) / seconds_since(t0);
  if (!client.running())
    std::fprintf(stderr, "xfreerdp ended early, see %s\n", (dir / "xfreerdp.log").c_str());
  return rate;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int run() {
  for (const char* p : {"/usr/bin/freerdp-shadow-cli", "/usr/bin/xfreerdp", "/usr/bin/Xvfb"})
    if (!fs::exists(p)) return std::fprintf(stderr, "missing %s\n", p), 1;
  test::TempDir dir;
  Xvfb served(dir.path(), "served"), client(dir.path(), "client");
  if (served.display.empty() || client.display.empty())
    return std::fprintf(stderr, "Xvfb did not start\n"), 1;
  const auto port = test::free_loopback_port();
  fs::create_directories(dir.path() / "server-home");
  BackgroundProcess server(
      {"/usr/bin/freerdp-shadow-cli", "/port:" + std::to_string(port), "/bind-address:127.0.0.1",
       "/sec:tls", "-auth"},
      dir.path() / "shadow.log",
      {"DISPLAY=" + served.display, "HOME=" + (dir.path() / "server-home").string()});
  if (!test::wait_for_port(port, 400)) return std::fprintf(stderr, "no shadow server\n"), 1;
  bench::TestPattern pattern(served.display);
  if (!pattern.start()) return std::fprintf(stderr, "no test pattern\n"), 1;

  std::vector<double> ours, bytes, h264, bitmaps, painted;
  for (int round = 0; round < kRounds; ++round) {
    const auto f0 = pattern.frames();
    const auto t0 = std::chrono::steady_clock::now();
    double b = 0;
    ours.push_back(ours_rate(port, &b));
    bytes.push_back(b);
    h264.push_back(xfreerdp_rate(port, client.display, dir.path(), true));
    bitmaps.push_back(xfreerdp_rate(port, client.display, dir.path(), false));
    painted.push_back((pattern.frames() - f0) / seconds_since(t0));
    std::printf(
        "round %d: pallwyn %.1f pictures/s (%.0f MB/s of bitmaps), xfreerdp %.1f, "
        "xfreerdp -gfx %.1f; pattern painted %.1f frames/s\n",
        round + 1, ours.back(), b / 1e6, h264.back(), bitmaps.back(), painted.back());
    std::fflush(stdout);
  }

  // No acknowledgements: what the window lets out before each reset.
  std::vector<std::uint64_t> resets, delivered;
  {
    Session s(port);
    if (s.wait_connected()) {
      std::this_thread::sleep_for(17s);
      resets = s.reset_counts();
      delivered = s.delivered();
    }
  }
  pattern.stop();

  const char* build =
#ifdef __OPTIMIZE__
      "optimised";
#else
      "unoptimised";
#endif
  std::printf(
      "\nRDP session, %ux%u scrolling test pattern on freerdp-shadow-cli /sec:tls; "
      "%s build (%s), load %s; medians of %d rounds of %lld s\n",
      kWidth, kHeight, PALLWYN_BUILD_TYPE, build, bench::load_average().c_str(), kRounds,
      static_cast<long long>(kMeasure.count()));
  const double o = median(ours), x = median(h264), xb = median(bitmaps);
  std::printf(
      "pictures per second: pallwyn %.1f, xfreerdp %.1f, xfreerdp -gfx %.1f, "
      "painted %.1f\n",
      o, x, xb, median(painted));
  std::printf("frame rate ratio (pallwyn / xfreerdp): %.2f (aim >= 0.8)\n", x > 0 ? o / x : 0.0);
  std::printf("frame rate ratio (pallwyn / xfreerdp -gfx, same bitmap updates): %.2f\n",
              xb > 0 ? o / xb : 0.0);
  bench::row("RDP session pictures/s, pallwyn vs xfreerdp", o, x, "pictures/s");
  bench::row("RDP session pictures/s, pallwyn vs xfreerdp -gfx", o, xb, "pictures/s");
  constexpr std::uint64_t kWindow = 32ull << 20;
  constexpr std::uint64_t kFlush = std::uint64_t(kWidth) * kHeight * 4;  // 16 rectangles at most
  std::uint64_t high = 0;
  for (auto r : resets) high = std::max(high, r);
  std::printf(
      "no acknowledgements: %zu window resets in 17 s; unacknowledged high-water mark "
      "%llu bytes (limit 32 MiB + one flush = %llu): %s\n",
      resets.size(), static_cast<unsigned long long>(high),
      static_cast<unsigned long long>(kWindow + kFlush),
      resets.empty()             ? "NOT MEASURED"
      : high <= kWindow + kFlush ? "within"
                                 : "EXCEEDED");
  for (std::size_t i = 0; i < delivered.size(); ++i)
    std::printf("  window %zu: %llu bytes held at reset, %llu bytes given to the sink\n", i + 1,
                static_cast<unsigned long long>(resets[i]),
                static_cast<unsigned long long>(delivered[i]));
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main() { return pallwyn::run(); }
