// The picture the window draws itself: what the session paints goes to the page while hidden
// and is damage while shown, and the page gets the whole picture back when it is hidden.
#include "desktop/surface.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace pallwyn::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

DesktopMessage bitmap(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h,
                      Bytes rgba) {
  DesktopMessage m{static_cast<std::uint8_t>(MessageKind::Bitmap)};
  const auto header = desktop_header(x, y, w, h);
  m.insert(m.end(), header.begin(), header.end());
  m.insert(m.end(), rgba.begin(), rgba.end());
  return m;
}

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

// Rows wide enough for the four-pixel steps and a remainder: each pixel the session wrote in
// the window's order crosses to the page's, opaque, painted while hidden and as the whole
// picture the page gets back.
TEST(DesktopSurface, WideRowsCrossToThePagesOrderWhole) {
  Recorded rec;
  Surface s([&](DesktopMessage m) { rec.to_page.push_back(std::move(m)); });
  s.resize(7, 2);
  Bytes rgba(7 * 2 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + 5);
  Bytes opaque = rgba;
  {
    auto a = s.access();
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      std::uint8_t* p =
          a.at(static_cast<std::uint16_t>(i / 4 % 7), static_cast<std::uint16_t>(i / 28));
      p[0] = rgba[i + 2], p[1] = rgba[i + 1], p[2] = rgba[i], p[3] = rgba[i + 3];
      opaque[i + 3] = 0xFF;
    }
  }
  EXPECT_EQ(s.painted({0, 0, 7, 2}), 7u * 2 * 4);
  s.show({});
  s.hide();
  ASSERT_EQ(rec.to_page.size(), 2u);
  EXPECT_EQ(rec.to_page[0], bitmap(0, 0, 7, 2, opaque));
  EXPECT_EQ(rec.to_page[1], bitmap(0, 0, 7, 2, opaque));
}

// A new size starts black; shown, the new picture is the window's to copy whole, and a redraw
// is asked for; the same size again does nothing.
TEST(DesktopSurface, ANewSizeWhileShownIsWholeDamage) {
  Recorded rec;
  Surface s([&](DesktopMessage m) { rec.to_page.push_back(std::move(m)); });
  s.resize(4, 3);
  s.show([&] { ++rec.changed; });
  EXPECT_EQ(rec.changed, 1);
  (void)damage_of(s);
  s.resize(4, 3);
  EXPECT_TRUE(damage_of(s).empty());
  s.resize(1, 1);
  EXPECT_EQ(rec.changed, 2);
  EXPECT_EQ(damage_of(s), (std::vector<SurfaceRect>{{0, 0, 1, 1}}));
  EXPECT_EQ(pixels_of(s), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(s.painted({0, 0, 2, 1}), 0u);  // of the old size
  EXPECT_TRUE(damage_of(s).empty());
  EXPECT_TRUE(rec.to_page.empty());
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
  {
    auto a = s.access();
    const std::uint8_t bgrx[] = {7, 8, 9, 0, 1, 2, 3, 0};
    std::copy(std::begin(bgrx), std::end(bgrx), a.at(0, 0));
  }
  EXPECT_EQ(s.painted({0, 0, 2, 1}), 8u);
  EXPECT_EQ(rec.to_page.back(), bitmap(0, 0, 2, 1, {9, 8, 7, 0xFF, 3, 2, 1, 0xFF}));
  // Outside the picture, empty, or at the 16-bit end: nothing sent.
  EXPECT_EQ(s.painted({2, 1, 2, 1}), 0u);
  EXPECT_EQ(s.painted({0, 2, 1, 1}), 0u);
  EXPECT_EQ(s.painted({0, 0, 0, 1}), 0u);
  EXPECT_EQ(s.painted({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}), 0u);
  EXPECT_EQ(rec.to_page.size(), 2u);

  s.show([&] { ++rec.changed; });
  (void)damage_of(s);
  {
    auto a = s.access();
    std::uint8_t* p = a.at(2, 0);
    p[0] = 3, p[1] = 2, p[2] = 1;
  }
  EXPECT_EQ(s.painted({2, 0, 1, 1}), 0u);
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

// A writer that asks before each update (the VNC parser) gets the window only whole updates:
// a redraw while one arrives takes nothing and comes again at its end, and the next update
// waits until the window has taken the last one, or the picture is hidden.
TEST(DesktopSurface, AWriterBeginsAnUpdateOnlyOnceTheWindowTookTheLast) {
  Recorded rec;
  Surface s([&](DesktopMessage m) { rec.to_page.push_back(std::move(m)); });
  int resumed = 0;
  s.set_resume([&] { ++resumed; });
  s.resize(4, 4);
  s.show([&] { ++rec.changed; });
  (void)damage_of(s);
  rec.changed = 0;

  ASSERT_TRUE(s.begin_update());
  EXPECT_EQ(s.painted({0, 0, 1, 1}), 0u);
  EXPECT_EQ(rec.changed, 0) << "no redraw while the update arrives";
  EXPECT_TRUE(damage_of(s).empty()) << "half an update taken";
  EXPECT_FALSE(s.begin_update()) << "the next began before this one was done";
  s.painted({3, 3, 1, 1});
  s.update_done();
  EXPECT_EQ(rec.changed, 1) << "the redraw that took nothing is due again";
  EXPECT_FALSE(s.begin_update()) << "the next began before the window took this one";
  EXPECT_EQ(resumed, 0);
  EXPECT_EQ(damage_of(s), (std::vector<SurfaceRect>{{0, 0, 1, 1}, {3, 3, 1, 1}}));
  EXPECT_EQ(resumed, 1);
  EXPECT_TRUE(s.begin_update());

  // An update that leaves nothing to take lets the next one begin at once.
  s.update_done();
  EXPECT_TRUE(s.begin_update());
  s.painted({1, 1, 1, 1});
  s.update_done();
  EXPECT_FALSE(s.begin_update());
  // Hidden, nothing waits for the window.
  s.hide();
  EXPECT_EQ(resumed, 2);
  EXPECT_TRUE(s.begin_update());
}

}  // namespace
}  // namespace pallwyn::desktop
