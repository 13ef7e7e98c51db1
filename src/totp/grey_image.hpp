#pragma once
// PNG and JPEG pictures, recognised by their first bytes, decoded to 8-bit grey.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/error.hpp"

namespace pallwyn::totp {

// Larger pictures are refused before any pixel is decoded: a small file can claim a huge size.
inline constexpr std::uint64_t kMaxImagePixels = 40'000'000;

struct GreyImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height, rows top to bottom
};

enum class ImageFormat { Unknown, Png, Jpeg, Gif, Webp };

// From up to the first 16 bytes.
ImageFormat sniff_image_format(std::span<const std::uint8_t> head);

// Msg "não consegui abrir essa imagem" for anything but a whole PNG or JPEG within the cap.
Result<GreyImage> decode_grey_image(std::span<const std::uint8_t> data,
                                    std::uint64_t max_pixels = kMaxImagePixels);

}  // namespace pallwyn::totp
