#pragma once
// JPEG images of Tight rectangles, decoded to RGBA.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/error.hpp"

namespace pallwyn::vnc {

inline constexpr std::size_t kJpegMemoryLimit = 512u << 20;

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height x 4, alpha 255
};

// The image's size from its header alone. Fails with the decoder's text.
Result<RgbaImage> read_jpeg_size(std::span<const std::uint8_t> jpeg);

// Decodes the whole image. An image whose decoding would take more than `memory_limit` bytes
// is refused before any pixel is decoded.
Result<RgbaImage> decode_jpeg_rgba(std::span<const std::uint8_t> jpeg,
                                   std::size_t memory_limit = kJpegMemoryLimit);

}  // namespace pallwyn::vnc
