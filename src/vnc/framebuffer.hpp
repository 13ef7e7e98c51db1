#pragma once
// The session's copy of the remote desktop, in the tab's pixel format.
#include <cstdint>
#include <span>
#include <vector>

#include "vnc/rfb_types.hpp"

namespace pallwyn::vnc {

struct VncFramebuffer {
  std::vector<std::uint8_t> pixels;  // width x height x 4, RGBA, rows top-down, no padding
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  // A new size; every pixel becomes zero. The buffer keeps its capacity.
  void reset(std::uint16_t w, std::uint16_t h);
  bool contains(Rect r) const {
    return std::uint32_t{r.x} + r.width <= width && std::uint32_t{r.y} + r.height <= height;
  }
};

// The rectangle's rows, in order. The caller makes sure it lies inside the framebuffer.
std::vector<std::uint8_t> copy_rect_from_framebuffer(const VncFramebuffer& fb, Rect rect);

// The rectangle's bytes as one span: straight from the framebuffer when its rows are
// contiguous there (full width), else copied into `scratch`. Same precondition as above.
std::span<const std::uint8_t> view_rect(const VncFramebuffer& fb, Rect rect,
                                        std::vector<std::uint8_t>& scratch);

// Writes the rectangle's rows from `data` and makes every written pixel opaque. False, writing
// nothing, for an empty rectangle, one that reaches outside, or fewer than width x height x 4
// bytes of data (more are ignored).
bool blit_rect_into_framebuffer(VncFramebuffer& fb, Rect rect, std::span<const std::uint8_t> data);

}  // namespace pallwyn::vnc
