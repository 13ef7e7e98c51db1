// VNC session figures on a real Xtigervnc: FramebufferUpdates per second and bitmap megabytes
// per second reaching the tab's byte channel while an animation changes the whole 1280x720
// screen, once with Tight first in the encoding list and once with ZRLE only. The drain loop
// stands in for the page: it takes every message off the outgoing queue and acknowledges each
// bitmap, so the 16 MiB window paces the session as it would a tab. Viewers cannot be scripted
// here, so no ratio against one is printed.
#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "desktop/channel.hpp"
#include "harness/temp_dir.hpp"
#include "harness/vnc_harness.hpp"
#include "runtime/runtime.hpp"
#include "vnc/client.hpp"
#include "vnc/session.hpp"
#include "vncclient/session.hpp"

using namespace pallwyn;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kWidth = 1280;
constexpr std::uint16_t kHeight = 720;
constexpr auto kWarmUp = 2s;
constexpr auto kMeasure = 10s;

struct Counts {
  std::atomic<std::uint64_t> updates{0};
  std::atomic<std::uint64_t> bitmap_bytes{0};
  std::atomic<std::uint64_t> bitmaps{0};
};

// Counts whole updates and hands everything to the tab's sink.
class CountingSink final : public vnc::VncSink {
 public:
  CountingSink(std::shared_ptr<vnc::VncSink> inner, Counts& counts)
      : inner_(std::move(inner)), counts_(counts) {}
  void on_desktop_size(std::uint16_t w, std::uint16_t h, bool first) override {
    inner_->on_desktop_size(w, h, first);
  }
  std::uint64_t on_painted(vnc::Rect r) override { return inner_->on_painted(r); }
  void on_cursor(std::uint16_t w, std::uint16_t h, std::uint16_t hx, std::uint16_t hy,
                 std::span<const std::uint8_t> rgba) override {
    inner_->on_cursor(w, h, hx, hy, rgba);
  }
  void on_pointer_hidden() override { inner_->on_pointer_hidden(); }
  void on_clipboard(std::string_view t) override { inner_->on_clipboard(t); }
  void on_update_done() override {
    ++counts_.updates;
    inner_->on_update_done();
  }
  void on_closed(std::optional<std::string> reason, bool error) override {
    inner_->on_closed(std::move(reason), error);
  }

 private:
  std::shared_ptr<vnc::VncSink> inner_;
  Counts& counts_;
};

asio::awaitable<void> drain(desktop::DesktopReceiver events,
                            std::shared_ptr<runtime::UnboundedQueue<vnc::VncInput>> input,
                            Counts& counts) {
  for (;;) {
    auto m = co_await events.recv();
    if (!m) co_return;
    if (m->size() >= 9 && (*m)[0] == 2) {
      const std::uint64_t bytes = m->size() - 9;
      counts.bitmap_bytes += bytes;
      ++counts.bitmaps;
      (void)input->push(vnc::VncAckInput{bytes});
    }
  }
}

// Frames of a pattern that shifts every frame, so every pixel changes: gradients (Tight sends
// them as JPEG) crossed with fine stripes (no run-length shortcut for ZRLE).
void write_frames(const std::filesystem::path& dir, int count) {
  for (int k = 0; k < count; ++k) {
    std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t i = (std::size_t(y) * kWidth + x) * 3;
        rgb[i] = static_cast<std::uint8_t>(x / 5 + k * 16);
        rgb[i + 1] = static_cast<std::uint8_t>(y / 3 + k * 8);
        rgb[i + 2] = static_cast<std::uint8_t>(((x + y + k * 3) % 7) * 36);
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "f%02d.ppm", k);
    test::write_file(dir / name, test::make_ppm(kWidth, kHeight, rgb));
  }
}

bool run(const char* label, std::vector<std::int32_t> encodings) {
  test::VncServerOptions options;
  options.width = kWidth;
  options.height = kHeight;
  test::VncServer server(options);
  if (!server.ok()) {
    std::fprintf(stderr, "%s: Xtigervnc did not start\n%s\n", label, server.log().c_str());
    return false;
  }
  write_frames(server.dir(), 8);
  std::vector<std::string> argv = {"/usr/bin/animate", "-delay", "2", "-geometry", "+0+0"};
  for (int k = 0; k < 8; ++k)
    argv.push_back((server.dir() / ("f0" + std::to_string(k) + ".ppm")).string());
  server.spawn_x(argv);
  std::this_thread::sleep_for(3s);  // animate loads its frames

  runtime::Runtime rt(2);
  Counts counts;
  auto input = std::make_shared<runtime::UnboundedQueue<vnc::VncInput>>();
  const bool started =
      asio::co_spawn(
          rt.executor(),
          [&]() -> asio::awaitable<bool> {
            asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
            std::error_code ec;
            co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), server.port()},
                                          asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return false;
            socket.set_option(asio::ip::tcp::no_delay(true));
            vnc::VncSettings settings;
            settings.encodings = std::move(encodings);
            auto events = desktop::make_desktop_queue();
            auto surface = vncclient::desktop_surface(events.sender, input);
            settings.picture = surface;
            auto client = co_await vnc::vnc_login_with_timeout(std::move(socket), settings);
            if (!client) co_return false;
            auto sink = std::make_shared<CountingSink>(
                vncclient::make_desktop_sink(std::move(events.sender), input, surface), counts);
            rt.spawn(drain(std::move(events.receiver), input, counts));
            rt.spawn(vnc::run_vnc_session(std::move(*client), input, std::move(sink)));
            co_return true;
          },
          asio::use_future)
          .get();
  if (!started) {
    std::fprintf(stderr, "%s: login failed\n", label);
    return false;
  }
  std::this_thread::sleep_for(kWarmUp);
  const std::uint64_t u0 = counts.updates, b0 = counts.bitmap_bytes, r0 = counts.bitmaps;
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kMeasure);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double fps = double(counts.updates - u0) / secs;
  const double mbps = double(counts.bitmap_bytes - b0) / 1e6 / secs;
  const double rects = double(counts.bitmaps - r0) / secs;
  std::printf("%-6s %4ux%-4u  %7.1f updates/s  %8.1f MB/s to the tab  %8.0f bitmaps/s\n", label,
              unsigned(kWidth), unsigned(kHeight), fps, mbps, rects);
  (void)input->push(vnc::VncCloseInput{});
  std::this_thread::sleep_for(200ms);
  rt.shutdown();
  return true;
}

}  // namespace

int main() {
#ifdef NDEBUG
  const char* asserts = "asserts off";
#else
  const char* asserts = "asserts on";
#endif
  std::printf("VNC session against Xtigervnc, whole screen changing; build: %s, %s\n",
              PALLWYN_BUILD_TYPE, asserts);
  bool ok = run("Tight", {7, 1, 0, -239, -223});
  ok = run("ZRLE", {16, 1, 0, -239, -223}) && ok;
  return ok ? 0 : 1;
}
