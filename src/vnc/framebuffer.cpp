#include "vnc/framebuffer.hpp"

#include <algorithm>
#include <cstring>

namespace pallwyn::vnc {

void VncFramebuffer::reset(std::uint16_t w, std::uint16_t h) {
  width = w;
  height = h;
  // In the buffer it has: a server that resizes every frame costs no allocation per resize.
  pixels.resize(std::size_t{w} * h * 4);
  std::fill(pixels.begin(), pixels.end(), 0);
}

std::vector<std::uint8_t> copy_rect_from_framebuffer(const VncFramebuffer& fb, Rect rect) {
  std::vector<std::uint8_t> out(std::size_t{rect.width} * rect.height * 4);
  const std::size_t row = std::size_t{rect.width} * 4;
  for (std::size_t r = 0; r < rect.height; ++r) {
    std::memcpy(out.data() + r * row, fb.pixels.data() + ((rect.y + r) * fb.width + rect.x) * 4,
                row);
  }
  return out;
}

std::span<const std::uint8_t> view_rect(const VncFramebuffer& fb, Rect rect,
                                        std::vector<std::uint8_t>& scratch) {
  const std::size_t bytes = std::size_t{rect.width} * rect.height * 4;
  if (rect.x == 0 && rect.width == fb.width) {
    return std::span(fb.pixels.data() + std::size_t{rect.y} * fb.width * 4, bytes);
  }
  scratch.resize(bytes);
  const std::size_t row = std::size_t{rect.width} * 4;
  for (std::size_t r = 0; r < rect.height; ++r) {
    std::memcpy(scratch.data() + r * row, fb.pixels.data() + ((rect.y + r) * fb.width + rect.x) * 4,
                row);
  }
  return std::span(scratch.data(), bytes);
}

bool blit_rect_into_framebuffer(VncFramebuffer& fb, Rect rect, std::span<const std::uint8_t> data) {
  if (rect.width == 0 || rect.height == 0 || !fb.contains(rect)) return false;
  const std::size_t row = std::size_t{rect.width} * 4;
  if (data.size() < row * rect.height) return false;
  for (std::size_t r = 0; r < rect.height; ++r) {
    std::uint8_t* dst = fb.pixels.data() + ((rect.y + r) * fb.width + rect.x) * 4;
    std::memcpy(dst, data.data() + r * row, row);
    for (std::size_t i = 3; i < row; i += 4) dst[i] = 255;
  }
  return true;
}

}  // namespace pallwyn::vnc
