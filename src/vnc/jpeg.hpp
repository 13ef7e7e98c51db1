#pragma once
// JPEG images of Tight rectangles, decoded to RGBA.
#include <cstddef>
#include <cstdint>
#include <expected>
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

// Decodes the image into `to` (B, G, R, unused; rows `stride` bytes apart) when it is
// `width` x `height`; false, decoding nothing, when it is another size. Fails with the
// decoder's text. A Tight rectangle's image is never larger than the desktop, so no memory
// limit of its own.
Result<bool> decode_jpeg_bgrx(std::span<const std::uint8_t> jpeg, std::uint16_t width,
                              std::uint16_t height, std::uint8_t* to, std::size_t stride);

}  // namespace pallwyn::vnc
