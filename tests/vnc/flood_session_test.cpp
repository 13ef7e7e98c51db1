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
#include "lib/heap_trim.hpp"
#include "runtime/runtime.hpp"
#include "vnc/scripted_server.hpp"
#include "vnc/session.hpp"
#include "vnc/vnc_test_support.hpp"

namespace pallwyn::vnc {
namespace {

// Rebuilds the tab's picture from the rectangles and counts their bytes.
class PictureSink : public VncSink {
 public:
  void on_desktop_size(std::uint16_t w, std::uint16_t h, bool) override {
    std::lock_guard lock(mutex_);
    ++sizes_;
    width_ = w;
    last_size_ = {w, h};
    picture_.assign(std::size_t{w} * h * 4, 0);
  }
  // The session's picture, where painted areas are read from.
  std::shared_ptr<Picture> session_picture;

  std::uint64_t on_painted(Rect r) override {
    const auto rgba = testing::rgba_of(*session_picture, r);
    // The client may have resized the picture since (a server resizing every frame).
    if (rgba.size() != std::size_t{r.width} * r.height * 4) return 0;
    std::lock_guard lock(mutex_);
    ++rects_;
    bytes_ += rgba.size();
    for (std::size_t row = 0; row < r.height; ++row) {
      std::copy_n(rgba.data() + row * r.width * 4, std::size_t{r.width} * 4,
                  picture_.data() + ((r.y + row) * width_ + r.x) * 4);
    }
    return rgba.size();
  }
  void on_cursor(std::uint16_t w, std::uint16_t h, std::uint16_t, std::uint16_t,
                 std::span<const std::uint8_t> rgba) override {
    std::lock_guard lock(mutex_);
    cursors_.push_back({w, h,
                        rgba.size() >= 4
                            ? std::uint32_t{rgba[0]} << 16 | std::uint32_t{rgba[1]} << 8 | rgba[2]
                            : 0u});
  }
  void on_pointer_hidden() override {}
  void on_clipboard(std::string_view) override {}
  void on_bell() override { bell_ = true; }
  void on_closed(std::optional<std::string> reason, bool) override {
    std::lock_guard lock(mutex_);
    reason_ = std::move(reason);
    closed_ = true;
  }

  struct Shape {
    std::uint16_t width, height;
    std::uint32_t colour;
  };
  std::vector<Shape> cursors() {
    std::lock_guard lock(mutex_);
    return cursors_;
  }
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  std::size_t sizes() {
    std::lock_guard lock(mutex_);
    return sizes_;
  }
  std::pair<std::uint16_t, std::uint16_t> last_size() {
    std::lock_guard lock(mutex_);
    return last_size_;
  }
  std::size_t rects() {
    std::lock_guard lock(mutex_);
    return rects_;
  }
  // 0xRRGGBB of the tab's picture at `x`, `y`.
  std::uint32_t colour_at(std::size_t x, std::size_t y) {
    std::lock_guard lock(mutex_);
    const std::size_t i = (y * width_ + x) * 4;
    if (i + 3 >= picture_.size()) return 0xFFFFFFFFu;
    return std::uint32_t{picture_[i]} << 16 | std::uint32_t{picture_[i + 1]} << 8 | picture_[i + 2];
  }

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
  std::vector<Shape> cursors_;
  std::optional<std::string> reason_;
  bool closed_ = false;
  std::size_t sizes_ = 0;
  std::pair<std::uint16_t, std::uint16_t> last_size_{};
  std::size_t rects_ = 0;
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
  sink->session_picture = client->picture();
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

// A server that sends 3840 x 2160 pointer shapes as fast as it can: every shape the tab gets
// is a pointer's size, one per interval and never an old one, and once the interval has passed
// the tab shows the newest.
TEST(VncSessionFlood, HugeCursorShapesArePacedAndScaledToAPointer) {
  constexpr int kShapes = 12;
  runtime::Runtime rt(2, 2);
  test::OurRfbFlood server(3840, 2160, kShapes, test::OurRfbFlood::Mode::Cursors);
  auto client = testing::block_on(rt.executor(), testing::connect_and_login(server.port(), {}));
  ASSERT_TRUE(client) << display_app_error(client.error());
  auto inputs = std::make_shared<runtime::UnboundedQueue<VncInput>>();
  auto sink = std::make_shared<PictureSink>();
  // Time stands still until the test moves it: the pacing alone decides what goes out.
  auto now = std::make_shared<std::atomic<std::int64_t>>(0);
  VncSessionOptions options;
  options.tick = std::chrono::milliseconds(5);
  options.clock = [now] {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now->load()));
  };
  sink->session_picture = client->picture();
  auto done = asio::co_spawn(
      rt.executor(), run_vnc_session(std::move(*client), inputs, sink, options), asio::use_future);
  ASSERT_TRUE(testing::eventually([&] { return sink->bell_.load(); }));
  auto shapes = sink->cursors();
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].width, 256);
  EXPECT_EQ(shapes[0].height, 144);
  EXPECT_EQ(shapes[0].colour, test::OurRfbFlood::colour_of(0));

  *now += 100;
  ASSERT_TRUE(testing::eventually([&] { return sink->cursors().size() == 2; }));
  shapes = sink->cursors();
  EXPECT_EQ(shapes[1].colour, test::OurRfbFlood::colour_of(kShapes - 1));
  EXPECT_EQ(shapes[1].width, 256);
  inputs->push(VncCloseInput{});
  ASSERT_EQ(done.wait_for(testing::kHangGuard), std::future_status::ready);
  EXPECT_EQ(sink->cursors().size(), 2u);
}

// A server that resizes every frame, between 3840 x 2160, 8192 x 1012, 1 x 1 and 2000 x 2000:
// the tab ends at the newest size, and the session's end hands the heap's memory back.
TEST(VncSessionFlood, ResizesEveryFrameAreFollowedAndTheEndGivesTheMemoryBack) {
  constexpr int kFrames = 8;
  runtime::Runtime rt(2, 2);
  test::OurRfbFlood server(64, 64, kFrames, test::OurRfbFlood::Mode::Resizes);
  auto client = testing::block_on(rt.executor(), testing::connect_and_login(server.port(), {}));
  ASSERT_TRUE(client) << display_app_error(client.error());
  auto inputs = std::make_shared<runtime::UnboundedQueue<VncInput>>();
  auto sink = std::make_shared<PictureSink>();
  VncSessionOptions options;
  options.tick = std::chrono::milliseconds(5);
  sink->session_picture = client->picture();
  auto done = asio::co_spawn(
      rt.executor(), run_vnc_session(std::move(*client), inputs, sink, options), asio::use_future);
  // The tab keeps up, so that every frame is handed on.
  std::uint64_t acked = 0;
  ASSERT_TRUE(testing::eventually([&] {
    const std::uint64_t sent = sink->bytes();
    if (sent > acked) {
      inputs->push(VncAckInput{sent - acked});
      acked = sent;
    }
    return sink->bell_.load() &&
           sink->last_size() == std::pair<std::uint16_t, std::uint16_t>(2000, 2000);  // frame 7's
  }));
  EXPECT_LE(sink->sizes(), 1u + kFrames);  // the login's, then at most every change
  const auto trims = heap_trims_requested();
  inputs->push(VncCloseInput{});
  ASSERT_EQ(done.wait_for(testing::kHangGuard), std::future_status::ready);
  EXPECT_TRUE(sink->closed());
  EXPECT_GT(heap_trims_requested(), trims);
}

// A server that resizes as fast as it can, 64 x 36 up to 3840 x 2160 and again, each size with
// a square painted at it. With time standing still the tab hears the login's size and the
// first change only; once the interval has passed, the newest size, and then only the square
// painted at it: the tab remakes its picture a bounded number of times, not once per change.
TEST(VncSessionFlood, AResizeStormReachesTheTabAsItsNewestSizeOnly) {
  constexpr int kChanges = 61;  // the last: 1024 x 576, frame 60's
  runtime::Runtime rt(2, 2);
  test::OurRfbFlood server(64, 36, kChanges, test::OurRfbFlood::Mode::SizeStorm);
  auto client = testing::block_on(rt.executor(), testing::connect_and_login(server.port(), {}));
  ASSERT_TRUE(client) << display_app_error(client.error());
  auto inputs = std::make_shared<runtime::UnboundedQueue<VncInput>>();
  auto sink = std::make_shared<PictureSink>();
  auto now = std::make_shared<std::atomic<std::int64_t>>(0);
  VncSessionOptions options;
  options.tick = std::chrono::milliseconds(5);
  options.clock = [now] {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now->load()));
  };
  sink->session_picture = client->picture();
  auto done = asio::co_spawn(
      rt.executor(), run_vnc_session(std::move(*client), inputs, sink, options), asio::use_future);
  ASSERT_TRUE(testing::eventually([&] { return sink->bell_.load(); }));
  EXPECT_EQ(sink->sizes(), 2u);
  EXPECT_EQ(sink->last_size(), test::OurRfbFlood::storm_size(0));
  const std::size_t rects = sink->rects();
  EXPECT_LE(rects, 1u);  // frame 0's square at most

  *now += VncUpdateFlow::kResizeInterval.count();
  const auto newest = test::OurRfbFlood::storm_size(kChanges - 1);
  ASSERT_TRUE(testing::eventually([&] {
    return sink->last_size() == newest &&
           sink->colour_at(0, 0) == test::OurRfbFlood::colour_of(kChanges - 1);
  }));
  EXPECT_EQ(sink->sizes(), 3u);
  EXPECT_EQ(sink->rects(), rects + 1);
  inputs->push(VncCloseInput{});
  ASSERT_EQ(done.wait_for(testing::kHangGuard), std::future_status::ready);
  EXPECT_EQ(sink->sizes(), 3u);
}

}  // namespace
}  // namespace pallwyn::vnc
