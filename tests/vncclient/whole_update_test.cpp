// The tab's picture as the window takes it from a live session: never half an update. The
// window here takes the damage the moment it is told of it, on the session's own thread, which
// is the earliest any window could. Each update paints the top left and then the bottom right
// corner in one colour, the second only once the session has handled the first (as when its
// bytes are still on the way), so a picture taken between the two shows two colours.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "desktop/surface.hpp"
#include "runtime/runtime.hpp"
#include "vnc/scripted_server.hpp"
#include "vnc/session.hpp"
#include "vncclient/session.hpp"

namespace pallwyn::vncclient {
namespace {

using vnc::testing::Bytes;
using vnc::testing::ScriptedPeer;
using vnc::testing::ScriptedServer;

constexpr unsigned kSize = 64, kCorner = 8;

// A raw rectangle in the corner at (at, at), every pixel `rgb` (0xRRGGBB; sent as the
// client's pixel format lays it, red first).
Bytes corner(unsigned at, std::uint32_t rgb) {
  Bytes b = vnc::testing::rect(at, at, kCorner, kCorner, 0);
  for (unsigned i = 0; i < kCorner * kCorner; ++i)
    b.add(Bytes{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb), 0});
  return b;
}

// The tab's sink, counting the rectangles the session has handled.
class CountingSink final : public vnc::VncSink {
 public:
  explicit CountingSink(std::shared_ptr<vnc::VncSink> inner) : inner_(std::move(inner)) {}
  void on_desktop_size(std::uint16_t w, std::uint16_t h, bool first) override {
    inner_->on_desktop_size(w, h, first);
  }
  std::uint64_t on_painted(vnc::Rect r) override {
    const auto sent = inner_->on_painted(r);
    std::lock_guard lock(mutex_);
    ++painted_;
    changed_.notify_all();
    return sent;
  }
  void on_cursor(std::uint16_t w, std::uint16_t h, std::uint16_t hx, std::uint16_t hy,
                 std::span<const std::uint8_t> rgba) override {
    inner_->on_cursor(w, h, hx, hy, rgba);
  }
  void on_pointer_hidden() override { inner_->on_pointer_hidden(); }
  void on_clipboard(std::string_view t) override { inner_->on_clipboard(t); }
  void on_update_done() override { inner_->on_update_done(); }
  bool ready_for_update() override { return inner_->ready_for_update(); }
  void on_closed(std::optional<std::string> reason, bool error) override {
    inner_->on_closed(std::move(reason), error);
  }
  bool wait_painted(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, vnc::testing::kHangGuard, [&] { return painted_ >= n; });
  }

 private:
  std::shared_ptr<vnc::VncSink> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t painted_ = 0;
};

struct Taken {
  std::uint32_t top_left = 0, bottom_right = 0;
};

TEST(VncWholeUpdates, TheWindowNeverTakesHalfAnUpdate) {
  const std::vector<std::uint32_t> colours = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
  std::shared_ptr<CountingSink> sink;
  std::promise<void> sink_ready;
  ScriptedServer server([&](ScriptedPeer& p) {
    vnc::testing::login_38_none(p, kSize, kSize);
    (void)p.read(52);  // SetPixelFormat, SetEncodings
    (void)p.read(10);  // the first, full request
    if (sink_ready.get_future().wait_for(vnc::testing::kHangGuard) != std::future_status::ready)
      return;
    std::size_t rects = 0;
    for (const auto c : colours) {
      // The next update follows at once, as a server streams them when asked early.
      p.send(Bytes(vnc::testing::update(2)).add(corner(0, c)));
      if (!sink->wait_painted(++rects)) return ADD_FAILURE() << "a rectangle never painted";
      p.send(corner(kSize - kCorner, c));
      ++rects;
    }
    (void)p.read_messages();
  });

  runtime::Runtime rt(2, 2);
  auto input = std::make_shared<runtime::UnboundedQueue<vnc::VncInput>>();
  auto events = desktop::make_desktop_queue();
  auto surface = desktop_surface(events.sender, input);
  std::mutex mutex;
  std::condition_variable seen;
  std::vector<Taken> taken;
  // 0xRRGGBB of the picture's B, G, R, X.
  const auto pixel = [](const desktop::SurfacePixels& px, unsigned x, unsigned y) {
    const std::uint8_t* p = px.data + y * px.stride + x * 4;
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  };
  surface->show([&] {
    surface->take_damage(
        [&](const desktop::SurfacePixels& px, std::span<const desktop::SurfaceRect> damage) {
          if (damage.empty()) return;
          std::lock_guard lock(mutex);
          taken.push_back({pixel(px, 1, 1), pixel(px, kSize - 2, kSize - 2)});
          seen.notify_all();
        });
  });

  vnc::VncSettings settings;
  settings.picture = surface;
  auto client = vnc::testing::block_on(rt.executor(),
                                       vnc::testing::connect_and_login(server.port(), settings));
  ASSERT_TRUE(client) << display_app_error(client.error());
  sink =
      std::make_shared<CountingSink>(make_desktop_sink(std::move(events.sender), input, surface));
  sink_ready.set_value();
  auto done = asio::co_spawn(rt.executor(), vnc::run_vnc_session(std::move(*client), input, sink),
                             asio::use_future);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(seen.wait_for(lock, vnc::testing::kHangGuard, [&] {
      return !taken.empty() && taken.back().top_left == colours.back() &&
             taken.back().bottom_right == colours.back();
    })) << "the last update was never taken whole";
  }
  input->push(vnc::VncCloseInput{});
  ASSERT_EQ(done.wait_for(vnc::testing::kHangGuard), std::future_status::ready);
  server.join();

  std::lock_guard lock(mutex);
  // The first take may come before any update (the whole black picture, when shown).
  for (const auto& t : taken)
    EXPECT_EQ(t.top_left, t.bottom_right)
        << std::hex << "a picture with the corners of two updates: " << t.top_left << " and "
        << t.bottom_right;
}

}  // namespace
}  // namespace pallwyn::vncclient
