#include "vnc/pending_area.hpp"

#include <algorithm>
#include <cstdint>

namespace pallwyn::vnc {
namespace {

struct Span {
  std::uint32_t left, top, right, bottom;  // right and bottom exclusive
};

Span span_of(Rect r) {
  return {r.x, r.y, std::uint32_t{r.x} + r.width, std::uint32_t{r.y} + r.height};
}

Rect rect_of(Span s) {
  return Rect{static_cast<std::uint16_t>(s.left), static_cast<std::uint16_t>(s.top),
              static_cast<std::uint16_t>(s.right - s.left),
              static_cast<std::uint16_t>(s.bottom - s.top)};
}

bool touch(Span a, Span b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

Span bounding(Span a, Span b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

}  // namespace

void PendingArea::add(Rect r) {
  if (r.width == 0 || r.height == 0) return;
  Span merged = span_of(r);
  // A merge can make the entry reach others; take them in until none is touched.
  for (bool again = true; again;) {
    again = false;
    for (auto it = rects_.begin(); it != rects_.end(); ++it) {
      if (touch(merged, span_of(*it))) {
        merged = bounding(merged, span_of(*it));
        rects_.erase(it);
        again = true;
        break;
      }
    }
  }
  rects_.push_back(rect_of(merged));
  if (rects_.size() > kMaxRects) {
    Span all = span_of(rects_.front());
    for (const Rect& e : rects_) all = bounding(all, span_of(e));
    rects_.assign(1, rect_of(all));
  }
}

std::vector<Rect> PendingArea::take() {
  std::vector<Rect> out;
  out.swap(rects_);
  return out;
}

}  // namespace pallwyn::vnc
