#pragma once
// The part of the desktop painted since it was last handed to the tab, kept as a few
// rectangles: while the tab is behind, newer paint of the same place supersedes older paint
// instead of queueing behind it, and the pixels are read from the framebuffer when sent.
#include <cstddef>
#include <vector>

#include "vnc/rfb_types.hpp"

namespace pallwyn::vnc {

// At most kMaxRects rectangles; one that touches or overlaps an entry merges into it, and one
// more than the maximum collapses the list into their bounding rectangle.
class PendingArea {
 public:
  static constexpr std::size_t kMaxRects = 16;

  void add(Rect r);
  bool empty() const { return rects_.empty(); }
  const std::vector<Rect>& rects() const { return rects_; }
  std::vector<Rect> take();
  void clear() { rects_.clear(); }

 private:
  std::vector<Rect> rects_;
};

}  // namespace pallwyn::vnc
