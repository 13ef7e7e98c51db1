#include "totp/grey_image.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>

#include "i18n/translate.hpp"

namespace pallwyn::totp {
namespace {

AppError cannot_open() { return AppError::msg(tr("não consegui abrir essa imagem")); }

bool starts_with(std::span<const std::uint8_t> head, std::string_view magic, std::size_t at = 0) {
  if (head.size() < at + magic.size()) return false;
  return std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

bool within_cap(std::uint64_t w, std::uint64_t h, std::uint64_t max_pixels) {
  return w > 0 && h > 0 && w <= max_pixels && h <= max_pixels / w;
}

struct PngImageFree {
  void operator()(png_image* img) const { png_image_free(img); }
};

Result<GreyImage> decode_png(std::span<const std::uint8_t> data, std::uint64_t max_pixels) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  std::unique_ptr<png_image, PngImageFree> guard(&img);
  if (!png_image_begin_read_from_memory(&img, data.data(), data.size())) return fail(cannot_open());
  if (!within_cap(img.width, img.height, max_pixels)) return fail(cannot_open());
  img.format = PNG_FORMAT_GRAY;
  GreyImage out;
  out.width = img.width;
  out.height = img.height;
  out.pixels.resize(std::size_t(img.width) * img.height);
  // Transparent parts become white, as they look in an image viewer on a light page.
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&img, &white, out.pixels.data(), 0, nullptr)) {
    return fail(cannot_open());
  }
  return out;
}

struct TjFree {
  void operator()(void* h) const { tjDestroy(h); }
};

Result<GreyImage> decode_jpeg(std::span<const std::uint8_t> data, std::uint64_t max_pixels) {
  std::unique_ptr<void, TjFree> tj(tjInitDecompress());
  if (!tj) return fail(cannot_open());
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  auto* src = const_cast<unsigned char*>(data.data());
  const unsigned long size = static_cast<unsigned long>(data.size());
  if (tjDecompressHeader3(tj.get(), src, size, &w, &h, &subsamp, &colorspace) != 0) {
    return fail(cannot_open());
  }
  if (!within_cap(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), max_pixels)) {
    return fail(cannot_open());
  }
  GreyImage out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.pixels.resize(std::size_t(out.width) * out.height);
  int flags = 0;
#ifdef TJFLAG_LIMITSCANS
  flags |= TJFLAG_LIMITSCANS;  // progressive files with endless scans cost time, not memory
#endif
  if (tjDecompress2(tj.get(), src, size, out.pixels.data(), w, 0, h, TJPF_GRAY, flags) != 0) {
    // A warning (a slightly damaged stream) still gives a picture worth scanning.
    if (tjGetErrorCode(tj.get()) != TJERR_WARNING) return fail(cannot_open());
  }
  return out;
}

}  // namespace

ImageFormat sniff_image_format(std::span<const std::uint8_t> head) {
  if (starts_with(head, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (starts_with(head, "\xff\xd8\xff")) return ImageFormat::Jpeg;
  if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return ImageFormat::Gif;
  if (starts_with(head, "RIFF") && starts_with(head, "WEBP", 8)) return ImageFormat::Webp;
  return ImageFormat::Unknown;
}

Result<GreyImage> decode_grey_image(std::span<const std::uint8_t> data, std::uint64_t max_pixels) {
  switch (sniff_image_format(data.first(std::min<std::size_t>(data.size(), 16)))) {
    case ImageFormat::Png:
      return decode_png(data, max_pixels);
    case ImageFormat::Jpeg:
      return decode_jpeg(data, max_pixels);
    default:
      return fail(cannot_open());
  }
}

}  // namespace pallwyn::totp
