#include "rdp/frame.hpp"

#include <algorithm>
#include <cstring>

#include "lib/pixels.hpp"

namespace pallwyn::rdp {

namespace {
std::uint32_t plus1(std::uint16_t v) {
  return std::min<std::uint32_t>(std::uint32_t(v) + 1, 65535);
}

bool touches(const DirtyRect& a, const DirtyRect& b) {
  return plus1(a.right) >= b.left && plus1(b.right) >= a.left && plus1(a.bottom) >= b.top &&
         plus1(b.bottom) >= a.top;
}

DirtyRect bounding(const DirtyRect& a, const DirtyRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}
}  // namespace

void DirtyList::add(DirtyRect r) {
  for (auto& e : rects_) {
    if (touches(r, e)) {
      e = bounding(e, r);
      return;
    }
  }
  rects_.push_back(r);
  if (rects_.size() > kMaxEntries) {
    DirtyRect all = rects_.front();
    for (const auto& e : rects_) all = bounding(all, e);
    rects_.assign(1, all);
  }
}

std::vector<DirtyRect> DirtyList::take() {
  std::vector<DirtyRect> out;
  out.swap(rects_);
  return out;
}

std::optional<FrameRect> clip_to_frame(DirtyRect r, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  if (r.left >= width || r.top >= height || r.right < r.left || r.bottom < r.top)
    return std::nullopt;
  const std::uint32_t right = std::min<std::uint32_t>(r.right, width - 1);
  const std::uint32_t bottom = std::min<std::uint32_t>(r.bottom, height - 1);
  return FrameRect{r.left, r.top, static_cast<std::uint16_t>(right - r.left + 1),
                   static_cast<std::uint16_t>(bottom - r.top + 1)};
}

void copy_rect(const FrameView& frame, FrameRect r, std::span<std::uint8_t> out) {
  const std::uint8_t* src = frame.data + std::size_t(r.y) * frame.stride + std::size_t(r.x) * 4;
  std::uint8_t* dst = out.data();
  // The graphics decoders leave the fourth byte as they please (zero for xrdp's bitmaps);
  // the page draws it as alpha, and a remote desktop is opaque.
  for (std::uint16_t i = 0; i < r.height; ++i, dst += std::size_t(r.width) * 4) {
    swap_red_blue_opaque(src, dst, r.width);
    src += frame.stride;
  }
}

void AckWindow::ack(std::uint64_t bytes, Clock::time_point now) {
  unacked_ = bytes >= unacked_ ? 0 : unacked_ - bytes;
  last_ack_ = now;
}

AckWindow::Decision AckWindow::decide(Clock::time_point now) {
  if (unacked_ < kLimit) return Decision::Flush;
  if (now - last_ack_ < kPatience) return Decision::Hold;
  reset_count_ = unacked_;
  unacked_ = 0;
  last_ack_ = now;
  return Decision::ResetAndFlush;
}

}  // namespace pallwyn::rdp
