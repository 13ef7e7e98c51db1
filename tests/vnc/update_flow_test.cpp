// The framebuffer operations and the update flow of a VNC session: what each client event
// puts into the framebuffer and hands to the sink, and when the tick asks for updates.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <vector>

#include "vnc/session.hpp"
#include "vnc/vnc_test_support.hpp"

namespace pallwyn::vnc {
namespace {

using testing::RecordingSink;
using testing::rgba_of;
using Bytes = std::vector<std::uint8_t>;

Bytes solid(std::size_t pixels, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  Bytes out;
  for (std::size_t i = 0; i < pixels; ++i) out.insert(out.end(), {r, g, b, a});
  return out;
}

Bytes make_jpeg(int w, int h) {
  Bytes rgb(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 200;
    rgb[i + 1] = 100;
    rgb[i + 2] = 50;
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_444, 95, 0), 0);
  Bytes jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

// Pixels that come with their event are painted into the flow's own picture, made opaque;
// a rectangle that does not fit, or comes with too few bytes, paints nothing.
TEST(VncUpdateFlow, PixelsArePaintedIntoThePictureOnlyWhenTheyFit) {
  RecordingSink sink;
  VncUpdateFlow flow(sink);
  sink.picture = flow.picture();
  flow.handle(DesktopSizeEvent{4, 3});
  EXPECT_EQ(rgba_of(*flow.picture()), solid(12, 0, 0, 0, 255));
  flow.handle(PixelsEvent{Rect{1, 1, 2, 1}, Bytes{1, 2, 3, 0, 4, 5, 6, 9, 7}});
  EXPECT_EQ(rgba_of(*flow.picture(), Rect{0, 1, 4, 1}),
            (Bytes{0, 0, 0, 255, 1, 2, 3, 255, 4, 5, 6, 255, 0, 0, 0, 255}));
  struct Refused {
    Rect rect;
    std::size_t bytes;
  };
  const std::size_t calls = sink.calls().size();
  for (const auto& r : std::vector<Refused>{{Rect{0, 0, 0, 1}, 16},
                                            {Rect{0, 0, 1, 0}, 16},
                                            {Rect{3, 0, 2, 1}, 8},
                                            {Rect{0, 2, 1, 2}, 8},
                                            {Rect{0, 0, 2, 2}, 15}}) {
    const auto before = rgba_of(*flow.picture());
    flow.handle(PixelsEvent{r.rect, Bytes(r.bytes, 1)});
    EXPECT_EQ(rgba_of(*flow.picture()), before);
  }
  EXPECT_EQ(sink.calls().size(), calls);
}

TEST(VncUpdateFlow, DesktopSizeConnectsThenResizesAndClears) {
  RecordingSink sink;
  VncUpdateFlow flow(sink);
  sink.picture = flow.picture();
  EXPECT_FALSE(flow.tick()) << "no update before the first desktop size";
  EXPECT_FALSE(flow.handle(DesktopSizeEvent{1024, 768}));
  EXPECT_TRUE(flow.connected());
  flow.handle(PixelsEvent{Rect{0, 0, 1, 1}, solid(1, 9, 9, 9, 0)});
  EXPECT_FALSE(flow.handle(DesktopSizeEvent{1024, 768}));
  const auto calls = sink.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, "size");
  EXPECT_TRUE(calls[0].first);
  EXPECT_EQ(calls[0].rect, (Rect{0, 0, 1024, 768}));
  EXPECT_EQ(calls[2].kind, "size");
  EXPECT_FALSE(calls[2].first);
  EXPECT_EQ(rgba_of(*flow.picture()), solid(1024 * 768, 0, 0, 0, 255));
  EXPECT_EQ(flow.tick(), (Rect{0, 0, 1024, 768}));
}

TEST(VncUpdateFlow, RectanglesReachTheSinkOpaqueAndOnlyWhenTheyFit) {
  RecordingSink sink;
  VncUpdateFlow flow(sink);
  sink.picture = flow.picture();
  flow.handle(DesktopSizeEvent{1024, 768});
  flow.handle(PixelsEvent{Rect{0, 0, 10, 10}, solid(100, 1, 2, 3, 0)});
  flow.handle(PixelsEvent{Rect{1020, 0, 10, 10}, solid(100, 1, 2, 3, 0)});  // past the edge
  flow.handle(PixelsEvent{Rect{0, 0, 10, 10}, Bytes(399, 1)});              // short
  const auto calls = sink.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].kind, "rect");
  EXPECT_EQ(calls[1].rect, (Rect{0, 0, 10, 10}));
  EXPECT_EQ(calls[1].bytes, solid(100, 1, 2, 3, 255));
  EXPECT_EQ(flow.window().unacked(), 400u);
}

TEST(VncUpdateFlow, CopiesGoThroughABufferAndOnlyInsideTheDesktop) {
  RecordingSink sink;
  VncUpdateFlow flow(sink);
  sink.picture = flow.picture();
  flow.handle(DesktopSizeEvent{4, 1});
  flow.handle(PixelsEvent{Rect{0, 0, 4, 1}, Bytes{1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 4, 4, 4, 0}});
  // Overlapping: pixels 0-2 move one to the right as a whole.
  flow.handle(CopyEvent{Rect{1, 0, 3, 1}, 0, 0});
  EXPECT_EQ(rgba_of(*flow.picture()),
            (Bytes{1, 1, 1, 255, 1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255}));
  const std::size_t before = sink.calls().size();
  flow.handle(CopyEvent{Rect{0, 0, 2, 1}, 3, 0});  // source reaches past the edge
  flow.handle(CopyEvent{Rect{3, 0, 2, 1}, 0, 0});  // destination does
  flow.handle(CopyEvent{Rect{0, 0, 0, 1}, 0, 0});  // empty
  EXPECT_EQ(sink.calls().size(), before);
  const auto last = sink.calls().back();
  EXPECT_EQ(last.kind, "rect");
  EXPECT_EQ(last.rect, (Rect{1, 0, 3, 1}));
}

// A clock the test moves: each reading is an hour after the one before, unless held.
struct TestClock {
  std::chrono::steady_clock::time_point now{};
  bool moving = true;
  VncUpdateFlow::Clock fn() {
    return [this] {
      if (moving) now += std::chrono::hours(1);
      return now;
    };
  }
};

TEST(VncUpdateFlow, CursorShapesAndHiddenPointer) {
  RecordingSink sink;
  TestClock clock;
  VncUpdateFlow flow(sink, clock.fn());
  sink.picture = flow.picture();
  flow.handle(CursorEvent{0, 0, 0, 0, {}});
  flow.handle(CursorEvent{1, 1, 16, 16, Bytes(1000, 7)});
  flow.handle(CursorEvent{3, 4, 16, 16, Bytes(1100, 7)});
  const auto calls = sink.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, "hidden");
  EXPECT_EQ(calls[1].kind, "hidden");
  EXPECT_EQ(calls[2].kind, "cursor");
  EXPECT_EQ(calls[2].rect, (Rect{3, 4, 16, 16}));
  EXPECT_EQ(calls[2].bytes.size(), 1024u);
  EXPECT_EQ(flow.window().unacked(), 0u) << "shapes are not counted";
}

// A server that sends shapes as fast as it can: one reaches the tab per interval, always the
// newest, and none of those in between.
TEST(VncUpdateFlow, ShapeChangesArePacedAndOnlyTheNewestWaits) {
  RecordingSink sink;
  TestClock clock;
  clock.moving = false;
  VncUpdateFlow flow(sink, clock.fn());
  sink.picture = flow.picture();
  for (std::uint8_t i = 0; i < 200; ++i) flow.handle(CursorEvent{0, 0, 1, 1, Bytes{i, i, i, i}});
  flow.pace();
  ASSERT_EQ(sink.calls().size(), 1u);
  EXPECT_EQ(sink.calls()[0].bytes, (Bytes{0, 0, 0, 0}));  // a pointer shape as it came
  clock.now += VncUpdateFlow::kCursorInterval - std::chrono::milliseconds(1);
  flow.pace();
  EXPECT_EQ(sink.calls().size(), 1u);
  clock.now += std::chrono::milliseconds(1);
  flow.pace();
  flow.pace();
  ASSERT_EQ(sink.calls().size(), 2u);
  EXPECT_EQ(sink.calls()[1].bytes, (Bytes{199, 199, 199, 199}));
  // A hidden pointer waits its turn the same way.
  flow.handle(CursorEvent{});
  EXPECT_EQ(sink.calls().size(), 2u);
  clock.now += VncUpdateFlow::kCursorInterval;
  flow.pace();
  ASSERT_EQ(sink.calls().size(), 3u);
  EXPECT_EQ(sink.calls()[2].kind, "hidden");
}

// A server that resizes every frame: the framebuffer keeps its buffer, and the session gives
// it back at its end.
TEST(VncUpdateFlow, ResizesKeepTheBufferAndTheEndGivesItBack) {
  RecordingSink sink;
  VncUpdateFlow flow(sink);
  sink.picture = flow.picture();
  flow.handle(DesktopSizeEvent{3840, 2160});
  const auto* buffer = flow.picture()->access().data();
  for (int round = 0; round < 3; ++round) {
    for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{8192, 1012},
                        {1, 1},
                        {2000, 2000},
                        {3840, 2160}}) {
      flow.handle(DesktopSizeEvent{w, h});
      EXPECT_EQ(flow.picture()->size(), (std::pair{w, h}));
      EXPECT_EQ(flow.picture()->access().data(), buffer);
    }
  }
  EXPECT_EQ(rgba_of(*flow.picture()), solid(3840u * 2160, 0, 0, 0, 255));
  const std::weak_ptr<Picture> picture = flow.picture();
  sink.picture.reset();
  flow.release();
  EXPECT_TRUE(picture.expired());
}

TEST(VncUpdateFlow, TheAcknowledgementWindowHoldsBackUpdateRequests) {
  RecordingSink sink;
  VncUpdateFlow flow(sink);
  sink.picture = flow.picture();
  flow.handle(DesktopSizeEvent{2048, 2048});
  // 2048 x 2047 x 4 = 16,769,024, then 2047 pixels of the last row: 4 bytes short of 16 MiB.
  flow.handle(PixelsEvent{Rect{0, 0, 2048, 2047}, Bytes(2048u * 2047 * 4)});
  flow.handle(PixelsEvent{Rect{0, 2047, 2047, 1}, Bytes(2047u * 4)});
  EXPECT_EQ(flow.window().unacked(), 16'777'212u);
  flow.ack(0);
  EXPECT_TRUE(flow.tick());
  flow.handle(PixelsEvent{Rect{2047, 2047, 1, 1}, Bytes(4)});
  EXPECT_EQ(flow.window().unacked(), 16'777'216u);
  EXPECT_FALSE(flow.tick());
  // Rectangles are still forwarded while the window is shut.
  flow.handle(PixelsEvent{Rect{0, 0, 1, 1}, Bytes(4)});
  EXPECT_EQ(sink.calls().back().kind, "rect");
  flow.ack(5);
  EXPECT_EQ(flow.window().unacked(), 16'777'215u);
  EXPECT_EQ(flow.tick(), (Rect{0, 0, 2048, 2048}));
  flow.ack(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(flow.window().unacked(), 0u);
}

TEST(VncUpdateFlow, JpegRectangles) {
  RecordingSink sink;
  VncUpdateFlow flow(sink);
  sink.picture = flow.picture();
  flow.handle(DesktopSizeEvent{64, 64});
  // The right size: decoded and forwarded.
  EXPECT_FALSE(flow.handle(JpegEvent{Rect{0, 0, 16, 8}, make_jpeg(16, 8)}));
  auto calls = sink.calls();
  ASSERT_EQ(calls.back().kind, "rect");
  ASSERT_EQ(calls.back().bytes.size(), 16u * 8 * 4);
  for (std::size_t i = 0; i < calls.back().bytes.size(); i += 4) {
    EXPECT_NEAR(calls.back().bytes[i], 200, 3);
    EXPECT_NEAR(calls.back().bytes[i + 1], 100, 3);
    EXPECT_NEAR(calls.back().bytes[i + 2], 50, 3);
    EXPECT_EQ(calls.back().bytes[i + 3], 255);
  }
  // 64 x 64 for a 64 x 32 rectangle: dropped, the session goes on.
  const std::size_t before = sink.calls().size();
  EXPECT_FALSE(flow.handle(JpegEvent{Rect{0, 0, 64, 32}, make_jpeg(64, 64)}));
  EXPECT_EQ(sink.calls().size(), before);
  // Not a JPEG at all: the session ends with an error.
  auto end = flow.handle(JpegEvent{Rect{0, 0, 8, 8}, Bytes{0xFF, 0xD8, 0x00, 0x01}});
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->error);
  ASSERT_TRUE(end->reason);
  EXPECT_TRUE(end->reason->starts_with("imagem JPEG inválida do servidor: ")) << *end->reason;
  EXPECT_GT(end->reason->size(), std::string("imagem JPEG inválida do servidor: ").size());
}

TEST(VncUpdateFlow, ClipboardBellAndErrorEvents) {
  RecordingSink sink;
  VncUpdateFlow flow(sink);
  sink.picture = flow.picture();
  EXPECT_FALSE(flow.handle(ClipboardEvent{"say \"closed\""}));
  EXPECT_FALSE(flow.handle(BellEvent{}));
  EXPECT_FALSE(flow.handle(UpdateDoneEvent{}));
  auto end = flow.handle(ErrorEvent{"Unknown server message"});
  EXPECT_EQ(end, (SessionEnd{"Unknown server message", true}));
  const auto calls = sink.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].text, "say \"closed\"");
  EXPECT_EQ(calls[1].kind, "bell");
  EXPECT_EQ(calls[2].kind, "done");
}

TEST(VncPendingArea, NewPaintMergesIntoWhatItTouchesAndTooManyCollapse) {
  const struct {
    const char* what;
    std::vector<Rect> added;
    std::vector<Rect> kept;
  } cases[] = {
      {"apart", {{0, 0, 2, 2}, {10, 10, 2, 2}}, {{0, 0, 2, 2}, {10, 10, 2, 2}}},
      {"touching", {{0, 0, 2, 2}, {2, 0, 2, 2}}, {{0, 0, 4, 2}}},
      {"overlapping", {{0, 0, 4, 4}, {2, 2, 4, 4}}, {{0, 0, 6, 6}}},
      {"a merge reaching a third", {{0, 0, 2, 2}, {6, 0, 2, 2}, {2, 0, 4, 1}}, {{0, 0, 8, 2}}},
      {"the full frame supersedes", {{1, 1, 1, 1}, {9, 9, 1, 1}, {0, 0, 20, 20}}, {{0, 0, 20, 20}}},
      {"empty ones are nothing", {{0, 0, 0, 5}, {3, 3, 5, 0}}, {}},
  };
  for (const auto& c : cases) {
    PendingArea area;
    for (Rect r : c.added) area.add(r);
    EXPECT_EQ(area.rects(), c.kept) << c.what;
  }
  PendingArea many;
  for (std::uint16_t i = 0; i <= PendingArea::kMaxRects; ++i)
    many.add(Rect{std::uint16_t(i * 3), 0, 1, 1});
  EXPECT_EQ(many.rects(), (std::vector<Rect>{{0, 0, 49, 1}}));
}

TEST(VncUpdateFlow, AClosedWindowHoldsPaintPointerAndClipboardUntilTheTabAcknowledges) {
  RecordingSink sink;
  VncUpdateFlow flow(sink);
  sink.picture = flow.picture();
  flow.handle(DesktopSizeEvent{2048, 2048});
  // One full frame (16 MiB) fills the window.
  flow.handle(PixelsEvent{Rect{0, 0, 2048, 2048}, solid(2048 * 2048, 1, 1, 1, 0)});
  ASSERT_FALSE(flow.window().open());
  const std::size_t sent = sink.calls().size();
  flow.handle(PixelsEvent{Rect{0, 0, 2, 2}, solid(4, 2, 2, 2, 0)});
  flow.handle(PixelsEvent{Rect{0, 0, 2, 2}, solid(4, 3, 3, 3, 0)});  // the same place again
  flow.handle(PixelsEvent{Rect{100, 100, 1, 1}, solid(1, 4, 4, 4, 0)});
  flow.handle(CursorEvent{0, 0, 1, 1, Bytes{5, 5, 5, 5}});
  flow.handle(CursorEvent{1, 1, 1, 1, Bytes{6, 6, 6, 6}});
  flow.handle(ClipboardEvent{"old"});
  flow.handle(ClipboardEvent{"new"});
  EXPECT_EQ(sink.calls().size(), sent) << "nothing more while the window is closed";
  EXPECT_FALSE(flow.tick());

  flow.ack(2048u * 2048 * 4);
  const auto calls = sink.calls();
  ASSERT_EQ(calls.size(), sent + 4);
  EXPECT_EQ(calls[sent].rect, (Rect{0, 0, 2, 2}));
  EXPECT_EQ(calls[sent].bytes, solid(4, 3, 3, 3, 255)) << "read from the framebuffer: the newest";
  EXPECT_EQ(calls[sent + 1].rect, (Rect{100, 100, 1, 1}));
  EXPECT_EQ(calls[sent + 2].kind, "cursor");
  EXPECT_EQ(calls[sent + 2].bytes, (Bytes{6, 6, 6, 6}));
  EXPECT_EQ(calls[sent + 3].text, "new");
  EXPECT_TRUE(flow.pending().empty());
  EXPECT_EQ(flow.window().unacked(), 20u);
}

}  // namespace
}  // namespace pallwyn::vnc
