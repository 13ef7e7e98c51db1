// A server that floods updates nobody asked for and never reads (OurRfbFlood, ours: no real
// server does this on demand). While the tab does not acknowledge, the session hands on no
// more than its window and a frame, however much the server sends; once the tab acknowledges,
// it ends with the server's last picture.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>
#include <mutex>

#include "harness/rfb_flood_server.hpp"
#include "runtime/runtime.hpp"
#include "vnc/scripted_server.hpp"
#include "vnc/session.hpp"

namespace pallwyn::vnc {
namespace {

// Rebuilds the tab's picture from the rectangles and counts their bytes.
class PictureSink : public VncSink {
 public:
  void on_desktop_size(std::uint16_t w, std::uint16_t h, bool) override {
    std::lock_guard lock(mutex_);
    width_ = w;
    picture_.assign(std::size_t{w} * h * 4, 0);
  }
  void on_rect(Rect r, std::span<const std::uint8_t> rgba) override {
    std::lock_guard lock(mutex_);
    bytes_ += rgba.size();
    for (std::size_t row = 0; row < r.height; ++row) {
      std::copy_n(rgba.data() + row * r.width * 4, std::size_t{r.width} * 4,
                  picture_.data() + ((r.y + row) * width_ + r.x) * 4);
    }
  }
  void on_cursor(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t,
                 std::span<const std::uint8_t>) override {}
  void on_pointer_hidden() override {}
  void on_clipboard(std::string_view) override {}
  void on_bell() override { bell_ = true; }
  void on_closed(std::optional<std::string>, bool) override {}

  std::uint64_t bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::vector<std::uint8_t> picture() {
    std::lock_guard lock(mutex_);
    return picture_;
  }
  std::atomic<bool> bell_{false};

 private:
  std::mutex mutex_;
  std::size_t width_ = 0;
  std::vector<std::uint8_t> picture_;
  std::uint64_t bytes_ = 0;
};

TEST(VncSessionFlood, AServerFloodingUnaskedFramesIsHeldToTheWindowAndEndsWithItsPicture) {
  constexpr std::uint16_t kWidth = 320, kHeight = 240;
  constexpr std::uint64_t kFrame = std::uint64_t{kWidth} * kHeight * 4;
  constexpr int kFrames = 600;  // 184 MB of pixels, eleven windows
  runtime::Runtime rt(2, 2);
  test::OurRfbFlood server(kWidth, kHeight, kFrames);
  auto client = testing::block_on(rt.executor(), testing::connect_and_login(server.port(), {}));
  ASSERT_TRUE(client) << display_app_error(client.error());
  auto inputs = std::make_shared<runtime::UnboundedQueue<VncInput>>();
  auto sink = std::make_shared<PictureSink>();
  VncSessionOptions options;
  options.tick = std::chrono::milliseconds(5);
  auto done = asio::co_spawn(
      rt.executor(), run_vnc_session(std::move(*client), inputs, sink, options), asio::use_future);

  // The Bell comes after every frame: the session has taken them all.
  ASSERT_TRUE(testing::eventually([&] { return sink->bell_.load(); }));
  EXPECT_EQ(server.pixel_bytes_sent(), kFrames * kFrame);
  EXPECT_LE(sink->bytes(), AckWindow::kLimit + kFrame);

  // The tab catches up: what is pending goes out, read from the session's framebuffer.
  std::uint64_t acked = 0;
  ASSERT_TRUE(testing::eventually([&] {
    const std::uint64_t now = sink->bytes();
    if (now > acked) {
      inputs->push(VncAckInput{now - acked});
      acked = now;
    }
    return sink->picture() == server.last_frame();
  }));
  inputs->push(VncCloseInput{});
  ASSERT_EQ(done.wait_for(testing::kHangGuard), std::future_status::ready);
}

}  // namespace
}  // namespace pallwyn::vnc
