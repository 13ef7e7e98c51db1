// The picture the window draws itself: what it keeps from the page while shown, what a
// bitmap that does not fit does, and the whole picture the page gets back when it is hidden.
#include "desktop/surface.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pallwyn::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

DesktopMessage event(const std::string& json) {
  DesktopMessage m{static_cast<std::uint8_t>(MessageKind::Event)};
  m.insert(m.end(), json.begin(), json.end());
  return m;
}

DesktopMessage bitmap(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h,
                      Bytes rgba) {
  DesktopMessage m{static_cast<std::uint8_t>(MessageKind::Bitmap)};
  const auto header = desktop_header(x, y, w, h);
  m.insert(m.end(), header.begin(), header.end());
  m.insert(m.end(), rgba.begin(), rgba.end());
  return m;
}

bool feed(Surface& s, const DesktopMessage& m) { return s.take(m, peek_event(m)); }

struct Recorded {
  std::vector<DesktopMessage> to_page;
  int changed = 0;
};

// What the window would copy now.
std::vector<SurfaceRect> damage_of(Surface& s) {
  std::vector<SurfaceRect> out;
  s.take_damage([&](const SurfacePixels&, std::span<const SurfaceRect> d) {
    out.assign(d.begin(), d.end());
  });
  return out;
}

Bytes pixels_of(const Surface& s) {
  Bytes out;
  s.with_pixels([&](const SurfacePixels& p) {
    for (std::uint16_t y = 0; y < p.height; ++y)
      out.insert(out.end(), p.data + y * p.stride, p.data + y * p.stride + p.width * 4);
  });
  return out;
}

TEST(DesktopSurface, KeepsThePictureHiddenOrShownAndOnlyKeepsBitmapsFromThePageWhileShown) {
  Recorded rec;
  Surface s([&](DesktopMessage m) { rec.to_page.push_back(std::move(m)); });
  // Before "connected" there is no picture: the bitmap is the page's.
  EXPECT_FALSE(feed(s, bitmap(0, 0, 1, 1, {1, 2, 3, 255})));
  EXPECT_FALSE(feed(s, event(R"({"type":"connected","width":2,"height":2})")));
  EXPECT_EQ(s.size(), (std::pair<std::uint16_t, std::uint16_t>{2, 2}));

  // Hidden: kept, and still the page's.
  EXPECT_FALSE(feed(s, bitmap(1, 0, 1, 1, {0x10, 0x20, 0x30, 0})));
  EXPECT_EQ(pixels_of(s), (Bytes{0, 0, 0, 0, 0x30, 0x20, 0x10, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));

  s.show([&] { ++rec.changed; });
  EXPECT_TRUE(s.shown());
  // Shown, the whole picture is the window's to copy first.
  EXPECT_EQ(rec.changed, 1);
  EXPECT_EQ(damage_of(s), (std::vector<SurfaceRect>{{0, 0, 2, 2}}));
  EXPECT_TRUE(feed(s, bitmap(0, 1, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8})));
  EXPECT_EQ(rec.changed, 2);
  EXPECT_EQ(damage_of(s), (std::vector<SurfaceRect>{{0, 1, 2, 1}}));
  // Events and pointer shapes are the page's whatever the surface does.
  EXPECT_FALSE(feed(s, event(R"({"type":"pointerHidden"})")));
  DesktopMessage pointer = bitmap(1, 1, 0, 0, {});
  pointer[0] = static_cast<std::uint8_t>(MessageKind::Pointer);
  EXPECT_FALSE(feed(s, pointer));
  EXPECT_TRUE(rec.to_page.empty());

  // Hidden again: the whole picture goes to the page at once, opaque RGBA; a second hide sends
  // nothing more.
  s.hide();
  s.hide();
  ASSERT_EQ(rec.to_page.size(), 1u);
  EXPECT_EQ(rec.to_page[0], bitmap(0, 0, 2, 2,
                                   {0, 0, 0, 255, 0x10, 0x20, 0x30, 255,  // the first row
                                    1, 2, 3, 255, 5, 6, 7, 255}));
  EXPECT_FALSE(feed(s, bitmap(0, 0, 1, 1, {9, 9, 9, 255})));
  EXPECT_EQ(rec.changed, 2);
}

TEST(DesktopSurface, BitmapsThatDoNotFitThePictureAreLeftToThePage) {
  Recorded rec;
  Surface s([&](DesktopMessage m) { rec.to_page.push_back(std::move(m)); });
  ASSERT_FALSE(feed(s, event(R"({"type":"connected","width":4,"height":3})")));
  s.show([&] { ++rec.changed; });
  (void)damage_of(s);
  rec.changed = 0;
  struct Case {
    const char* what;
    DesktopMessage message;
  };
  const Case cases[] = {
      {"empty", bitmap(0, 0, 0, 1, {})},
      {"past the right edge", bitmap(3, 0, 2, 1, Bytes(8, 1))},
      {"past the bottom", bitmap(0, 2, 1, 2, Bytes(8, 1))},
      {"at the 16-bit end", bitmap(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, Bytes(16, 1))},
      {"fewer bytes than pixels", bitmap(0, 0, 2, 2, Bytes(15, 1))},
      {"a header cut short", DesktopMessage{2, 0, 0, 0}},
      {"nothing at all", DesktopMessage{}},
  };
  const Bytes before = pixels_of(s);
  for (const auto& c : cases) EXPECT_FALSE(feed(s, c.message)) << c.what;
  EXPECT_EQ(pixels_of(s), before);
  EXPECT_EQ(rec.changed, 0);
  EXPECT_TRUE(damage_of(s).empty());
  // A new size starts black, and a bitmap of the old size no longer fits.
  EXPECT_FALSE(feed(s, event(R"({"type":"resized","width":1,"height":1})")));
  // Shown, the new picture is the window's to copy whole, and a redraw is asked for.
  EXPECT_EQ(rec.changed, 1);
  EXPECT_EQ(damage_of(s), (std::vector<SurfaceRect>{{0, 0, 1, 1}}));
  EXPECT_FALSE(feed(s, bitmap(0, 0, 2, 1, Bytes(8, 1))));
  EXPECT_TRUE(feed(s, bitmap(0, 0, 1, 1, Bytes{1, 2, 3, 4, 99})));  // more bytes are ignored
  EXPECT_EQ(pixels_of(s), (Bytes{3, 2, 1, 0xFF}));
  EXPECT_EQ(Surface::bitmap_bytes(bitmap(0, 0, 3, 2, {})), 24u);
}

// Rows wide enough for the four-pixel steps and a remainder: each pixel crosses to the window's
// order and back to the page's, opaque.
TEST(DesktopSurface, WideRowsCrossToTheWindowsOrderAndBackWhole) {
  Recorded rec;
  Surface s([&](DesktopMessage m) { rec.to_page.push_back(std::move(m)); });
  ASSERT_FALSE(feed(s, event(R"({"type":"connected","width":7,"height":2})")));
  Bytes rgba(7 * 2 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + 5);
  ASSERT_FALSE(feed(s, bitmap(0, 0, 7, 2, rgba)));
  Bytes bgrx, opaque = rgba;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    bgrx.insert(bgrx.end(), {rgba[i + 2], rgba[i + 1], rgba[i], 0xFF});
    opaque[i + 3] = 0xFF;
  }
  EXPECT_EQ(pixels_of(s), bgrx);
  s.show({});
  s.hide();
  ASSERT_EQ(rec.to_page.size(), 1u);
  EXPECT_EQ(rec.to_page[0], bitmap(0, 0, 7, 2, opaque));
}

}  // namespace
}  // namespace pallwyn::desktop

namespace pallwyn::desktop {
namespace {

// A session that writes into the picture itself: hidden, each painted area goes to the page
// as a bitmap of its own (and is counted for acknowledgement); shown, it is damage only.
TEST(DesktopSurface, PaintedAreasGoToThePageWhileHiddenAndAreDamageWhileShown) {
  Recorded rec;
  Surface s([&](DesktopMessage m) { rec.to_page.push_back(std::move(m)); });
  s.resize(3, 2);
  {
    auto a = s.access();
    std::uint8_t* p = a.at(1, 1);
    p[0] = 0x30, p[1] = 0x20, p[2] = 0x10;  // B G R
  }
  EXPECT_EQ(s.painted({1, 1, 1, 1}), 4u);
  ASSERT_EQ(rec.to_page.size(), 1u);
  EXPECT_EQ(rec.to_page[0], bitmap(1, 1, 1, 1, {0x10, 0x20, 0x30, 0xFF}));
  const Bytes bgrx{7, 8, 9, 0, 1, 2, 3, 0};
  EXPECT_EQ(s.write_bgrx({0, 0, 2, 1}, bgrx.data(), 8), 8u);
  EXPECT_EQ(rec.to_page.back(), bitmap(0, 0, 2, 1, {9, 8, 7, 0xFF, 3, 2, 1, 0xFF}));
  // Outside the picture: nothing written, nothing sent.
  EXPECT_EQ(s.painted({2, 1, 2, 1}), 0u);
  EXPECT_EQ(s.write_rgba({0, 0, 4, 1}, Bytes(16, 1)), 0u);
  EXPECT_EQ(s.write_rgba({0, 0, 1, 1}, Bytes(3, 1)), 0u);  // short
  EXPECT_EQ(rec.to_page.size(), 2u);

  s.show([&] { ++rec.changed; });
  (void)damage_of(s);
  EXPECT_EQ(s.write_rgba({2, 0, 1, 1}, Bytes{1, 2, 3, 4}), 0u);
  EXPECT_EQ(s.painted({0, 1, 1, 1}), 0u);
  EXPECT_EQ(rec.to_page.size(), 2u);
  // One redraw asked for per batch of damage, however many areas it holds.
  EXPECT_EQ(rec.changed, 2);
  EXPECT_EQ(damage_of(s), (std::vector<SurfaceRect>{{2, 0, 1, 1}, {0, 1, 1, 1}}));
  s.hide();
  ASSERT_EQ(rec.to_page.size(), 3u);
  EXPECT_EQ(rec.to_page[2],
            bitmap(0, 0, 3, 2, {9, 8, 7, 0xFF, 3,    2,    1,    0xFF, 1, 2, 3, 0xFF,  //
                                0, 0, 0, 0xFF, 0x10, 0x20, 0x30, 0xFF, 0, 0, 0, 0xFF}));
}

// Damage keeps to a few rectangles however many areas are painted (touching ones become one,
// past the limit all do), and never reaches outside the picture after a resize.
TEST(DesktopSurface, DamageStaysBoundedAndInsideThePicture) {
  Surface s([](DesktopMessage) {});
  s.resize(1000, 1000);
  s.show([] {});
  (void)damage_of(s);
  s.painted({0, 0, 10, 10});
  s.painted({10, 0, 10, 10});  // touches the first
  EXPECT_EQ(damage_of(s), (std::vector<SurfaceRect>{{0, 0, 20, 10}}));
  for (std::uint16_t i = 0; i < 500; ++i) s.painted({static_cast<std::uint16_t>(i * 2), 900, 1, 1});
  const auto many = damage_of(s);
  ASSERT_LE(many.size(), Surface::kMaxDamage);
  std::uint64_t covered = 0;
  for (const auto& r : many) covered += std::uint64_t{r.width} * r.height;
  EXPECT_GE(covered, 500u);
  s.painted({900, 900, 100, 100});
  s.access().resize(10, 10);  // a writer's own resize
  EXPECT_TRUE(damage_of(s).empty());
}

// Shown, a session may have one whole update waiting for the window while it asks for the
// next; a second is held back until the window takes the picture, which wakes the session.
TEST(DesktopSurface, PacesUpdatesToWhatTheWindowTakes) {
  int woken = 0;
  Surface s([](DesktopMessage) {}, [&] { ++woken; });
  s.resize(4, 4);
  for (int i = 0; i < 3; ++i) {
    s.update_done();
    EXPECT_TRUE(s.ready_for_update()) << "hidden: the page's acknowledgements pace it";
  }
  s.show([] {});
  (void)damage_of(s);
  // Updates that leave nothing to draw (a pointer shape only) never hold the session back.
  for (int i = 0; i < 3; ++i) {
    s.update_done();
    EXPECT_TRUE(s.ready_for_update());
  }
  s.painted({0, 0, 1, 1});
  s.update_done();
  EXPECT_TRUE(s.ready_for_update());
  s.painted({1, 1, 1, 1});
  s.update_done();
  EXPECT_FALSE(s.ready_for_update());
  EXPECT_EQ(woken, 0);
  (void)damage_of(s);
  EXPECT_EQ(woken, 1);
  EXPECT_TRUE(s.ready_for_update());
  (void)damage_of(s);
  EXPECT_EQ(woken, 1) << "no session was waiting";
  // Hidden while the session waits: it is woken, and the page paces it again.
  s.painted({0, 0, 1, 1});
  s.update_done();
  s.update_done();
  EXPECT_FALSE(s.ready_for_update());
  s.hide();
  EXPECT_EQ(woken, 2);
  EXPECT_TRUE(s.ready_for_update());
}

}  // namespace
}  // namespace pallwyn::desktop
