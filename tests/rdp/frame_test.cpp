// Changed regions, their copy-out, and the acknowledgement window.
#include "rdp/frame.hpp"

#include <gtest/gtest.h>

namespace pallwyn::rdp {
namespace {

using namespace std::chrono_literals;

TEST(RdpDirtyList, MergesTouchingRectanglesOnly) {
  struct Case {
    std::string name;
    std::vector<DirtyRect> add;
    std::vector<DirtyRect> expected;
  } cases[] = {
      {"side by side", {{0, 0, 9, 9}, {10, 0, 19, 9}}, {{0, 0, 19, 9}}},
      {"a gap of one column", {{0, 0, 9, 9}, {11, 0, 19, 9}}, {{0, 0, 9, 9}, {11, 0, 19, 9}}},
      {"overlap", {{5, 5, 20, 20}, {0, 0, 9, 9}}, {{0, 0, 20, 20}}},
      {"below, touching", {{0, 0, 9, 9}, {0, 10, 9, 12}}, {{0, 0, 9, 12}}},
      {"first match wins, no later merging",
       {{0, 0, 4, 4}, {20, 0, 24, 4}, {5, 0, 19, 4}},
       {{0, 0, 19, 4}, {20, 0, 24, 4}}},
      {"edge of the coordinate range",
       {{65530, 0, 65535, 0}, {65535, 1, 65535, 1}},
       {{65530, 0, 65535, 1}}},
  };
  for (const auto& c : cases) {
    DirtyList list;
    for (const auto& r : c.add) list.add(r);
    EXPECT_EQ(list.rects(), c.expected) << c.name;
  }
}

TEST(RdpDirtyList, SeventeenDisjointRectanglesCollapseIntoTheirBoundingBox) {
  DirtyList list;
  for (std::uint16_t i = 0; i < 16; ++i)
    list.add({std::uint16_t(i * 10), 0, std::uint16_t(i * 10 + 1), 1});
  EXPECT_EQ(list.rects().size(), 16u);
  list.add({300, 50, 301, 60});
  EXPECT_EQ(list.rects(), (std::vector<DirtyRect>{{0, 0, 301, 60}}));
  EXPECT_EQ(list.take().size(), 1u);
  EXPECT_TRUE(list.empty());
}

TEST(RdpFrame, ClipsToTheFramebufferAndCopiesRows) {
  EXPECT_EQ(clip_to_frame({1900, 1000, 1999, 1099}, 1920, 1080), (FrameRect{1900, 1000, 20, 80}));
  EXPECT_EQ(clip_to_frame({0, 0, 9, 9}, 1920, 1080), (FrameRect{0, 0, 10, 10}));
  EXPECT_FALSE(clip_to_frame({1920, 0, 1930, 5}, 1920, 1080));
  EXPECT_FALSE(clip_to_frame({0, 1080, 5, 1090}, 1920, 1080));
  EXPECT_FALSE(clip_to_frame({5, 5, 4, 9}, 1920, 1080));
  EXPECT_FALSE(clip_to_frame({0, 0, 1, 1}, 0, 0));

  // A 4×3 frame with padded rows; pixel (x, y) holds blue x, green y, red 7 and an alpha byte
  // the decoder left at 0 (or anything else): the copy is opaque RGBA.
  const std::size_t stride = 4 * 4 + 8;
  std::vector<std::uint8_t> fb(stride * 3, 0xEE);
  for (std::uint8_t y = 0; y < 3; ++y)
    for (std::uint8_t x = 0; x < 4; ++x) {
      auto* p = fb.data() + y * stride + x * 4;
      p[0] = x, p[1] = y, p[2] = 7, p[3] = x == 1 ? 0 : 40;
    }
  const FrameRect r{1, 1, 2, 2};
  std::vector<std::uint8_t> out(r.bytes());
  copy_rect({fb.data(), 4, 3, stride}, r, out);
  EXPECT_EQ(out,
            (std::vector<std::uint8_t>{7, 1, 1, 255, 7, 1, 2, 255, 7, 2, 1, 255, 7, 2, 2, 255}));
}

TEST(RdpAckWindow, HoldsAt32MiBForFiveSecondsAfterTheLastAck) {
  const auto t0 = AckWindow::Clock::time_point{} + 100s;
  AckWindow w(t0);
  w.sent(AckWindow::kLimit - 1);
  EXPECT_EQ(w.decide(t0), AckWindow::Decision::Flush);
  w.sent(1);
  w.ack(0, t0 + 1s);  // an ack of nothing still counts as a sign of life
  EXPECT_EQ(w.decide(t0 + 2s), AckWindow::Decision::Hold);
  EXPECT_EQ(w.decide(t0 + 5s + 999ms), AckWindow::Decision::Hold);
  EXPECT_EQ(w.decide(t0 + 6s), AckWindow::Decision::ResetAndFlush);
  EXPECT_EQ(w.reset_count(), AckWindow::kLimit);
  EXPECT_EQ(w.unacked(), 0u);
  EXPECT_EQ(w.decide(t0 + 6s), AckWindow::Decision::Flush);

  w.sent(1000);
  w.ack(5000, t0 + 7s);
  EXPECT_EQ(w.unacked(), 0u) << "an ack larger than what is owed leaves 0";
  w.sent(AckWindow::kLimit + 10);
  w.ack(20, t0 + 8s);
  EXPECT_EQ(w.decide(t0 + 8s), AckWindow::Decision::Flush);
}

}  // namespace
}  // namespace pallwyn::rdp
