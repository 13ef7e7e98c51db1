// RDP tab in the real window against xrdp on loopback, each figure against a baseline in the
// same run:
// - while the whole remote screen changes without pause: animation frames that brought a new
//   picture per second, against the page's own animation-frame rate (1.0: every frame the
//   window shows is fresh); and bitmap bytes the tab drew per second, against what the RDP
//   session delivers to a channel without a window at the same desktop size;
// - key-to-screen latency into a remote xterm (median, p99): from the key event on the tab's
//   desktop area to the first bitmap of the xterm drawn on the canvas, against the same key
//   injected straight into the served X server with XTest, whose picture takes the same way
//   back (the ratio is what the tab's input path adds).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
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
// Last: it brings in Xlib, which defines None, True and False as macros.
#include "desktop_tab_bench.hpp"

namespace pallwyn {
namespace {

namespace fs = std::filesystem;
using bench::percentile;
using test::Outcome;
using test::WebDriver;

constexpr int kSamples = 200;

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

// Records, in page time since the epoch, every bitmap drawn on the canvas that meets the
// region (canvas pixels), and counts animation frames with and without a new picture.
constexpr const char* kHook = R"(
  const [x, y, w, h] = arguments;
  const c = document.querySelector('canvas.desktop-canvas');
  const ctx = c.getContext('2d');
  const put = ctx.putImageData.bind(ctx);
  window.__draws = [];
  window.__frames = { all: 0, drawn: 0, puts: 0, bytes: 0, counting: false };
  let fresh = false;
  ctx.putImageData = (img, dx, dy, ...rest) => {
    put(img, dx, dy, ...rest);
    fresh = true;
    if (window.__frames.counting) { window.__frames.puts++; window.__frames.bytes += img.width * img.height * 4; }
    if (dx < x + w && dx + img.width > x && dy < y + h && dy + img.height > y)
      window.__draws.push(performance.timeOrigin + performance.now());
  };
  const tick = () => {
    const f = window.__frames;
    if (f.counting) { f.all++; if (fresh) f.drawn++; }
    fresh = false;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return true;)";

int run() {
#ifdef __OPTIMIZE__
  const std::string build = std::string(PALLWYN_BUILD_TYPE) + ", optimised";
#else
  const std::string build = std::string(PALLWYN_BUILD_TYPE) + ", unoptimised";
#endif
  test::XrdpServer server;
  if (!server.ok()) return 1;
  test::TempDir data;
  const fs::path sink = server.dir() / "typed";
  auto xterm =
      server.start_on_display({"/usr/bin/xterm", "-geometry", "60x8+96+80", "-bg", "white", "-fg",
                               "black", "-e", "/bin/sh", "-c", "cat > '" + sink.string() + "'"},
                              "xterm.log");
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
  bench::write_workspace(data.path(), connection);
  test::Page b(data.path(), bench::program_options());
  if (auto r = bench::open_window(b); !r)
    return std::fprintf(stderr, "window: %s\n", r.error().c_str()), 1;
  if (!b.double_click("[data-kind='connection'][data-node-id='c-rdp']") ||
      !b.type("#prompt-dialog input[type='password']", "unused") ||
      !b.click("#prompt-dialog button[type='submit']") ||
      !b.click("#hostkey-prompt .dialog-footer button.primary") ||
      !b.wait("return !!document.querySelector('.desktop-pane[data-status=\"connected\"]"
              "[data-shown=\"yes\"]')"))
    return std::fprintf(stderr, "the tab did not connect\n"), 1;
  auto size = b.js(
      "const c = document.querySelector('canvas.desktop-canvas'); return [c.width, c.height];");
  if (!size) return 1;
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let the first full picture land

  // The xterm's area on the remote desktop (its geometry is fixed above; 6 × 13 cells).
  if (!b.js(kHook, Json::array({96, 80, 60 * 6 + 4, 8 * 13 + 4}))) return 1;

  // The pointer rests on the xterm, so the XTest keys go to it.
  const auto keys = bench::key_latencies(b, server.display(), 96 + 180, 80 + 50, kSamples);
  if (!keys) return 1;
  const auto& ours = keys->tab;
  const auto& direct = keys->direct;

  // Frames while the whole screen changes.
  xterm.stop();
  auto painter = server.start_on_display({"/bin/sh", "-c", kPainter}, "painter.log");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  (void)b.js(
      "window.__frames.all = 0; window.__frames.drawn = 0; window.__frames.puts = 0; "
      "window.__frames.bytes = 0; window.__frames.counting = true;"
      "return true;");
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  auto frames = b.js("window.__frames.counting = false; return window.__frames;");
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  painter.stop();
  if (!frames) return 1;
  const double drawn = (*frames)["drawn"].get<double>() / secs;
  const double all = (*frames)["all"].get<double>() / secs;

  const int w = (*size)[0].get<int>(), h = (*size)[1].get<int>();
  const double alone =
      session_alone_rate(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
  const double page_bytes = (*frames)["bytes"].get<double>() / secs;
  std::printf("RDP tab, %dx%d remote desktop, pallwyn %s build\n", w, h, build.c_str());
  std::printf(
      "frames drawn per second, whole screen changing: %.1f of %.1f animation frames/s "
      "(ratio %.2f, aim >= 0.5)\n",
      drawn, all, all > 0 ? drawn / all : 0.0);
  const double om = percentile(ours, 0.5), op = percentile(ours, 0.99);
  const double dm = percentile(direct, 0.5), dp = percentile(direct, 0.99);
  std::printf(
      "bitmap bytes drawn by the tab: %.1f MB/s (%.1f bitmaps/s); the session alone, "
      "without a window: %.1f MB/s (ratio %.2f, aim >= 0.8)\n",
      page_bytes / 1e6, (*frames)["puts"].get<double>() / secs, alone / 1e6,
      alone > 0 ? page_bytes / alone : 0.0);
  std::printf("key-to-screen through the tab: median %.1f ms, p99 %.1f ms (%zu keys)\n", om, op,
              ours.size());
  std::printf("key-to-screen injected with XTest: median %.1f ms, p99 %.1f ms\n", dm, dp);
  std::printf("key-to-screen ratio (tab / XTest, median): %.2f (aim <= 2.0)\n",
              dm > 0 ? om / dm : 0.0);
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main() { return pallwyn::run(); }
