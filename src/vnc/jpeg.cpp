#include "vnc/jpeg.hpp"

#include <turbojpeg.h>

#include <memory>

namespace pallwyn::vnc {

namespace {

struct TjFree {
  void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjFree>;

std::string tj_text(void* handle) {
  const char* text = tjGetErrorStr2(handle);
  return text && *text ? text : "JPEG decoding failed";
}

struct Header {
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
};

Result<Header> header(void* handle, std::span<const std::uint8_t> jpeg) {
  Header h;
  if (jpeg.empty() ||
      tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &h.width,
                          &h.height, &h.subsampling, &h.colourspace) != 0) {
    return fail(AppError::msg(tj_text(handle)));
  }
  if (h.width <= 0 || h.height <= 0) return fail(AppError::msg("JPEG image is empty"));
  return h;
}

}  // namespace

Result<RgbaImage> read_jpeg_size(std::span<const std::uint8_t> jpeg) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return fail(AppError::msg(tj_text(nullptr)));
  auto h = header(handle.get(), jpeg);
  if (!h) return fail(h.error());
  return RgbaImage{static_cast<std::uint32_t>(h->width), static_cast<std::uint32_t>(h->height), {}};
}

Result<RgbaImage> decode_jpeg_rgba(std::span<const std::uint8_t> jpeg, std::size_t memory_limit) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return fail(AppError::msg(tj_text(nullptr)));
  auto h = header(handle.get(), jpeg);
  if (!h) return fail(h.error());
  // The decoder holds the output, a component plane per colour at full size and, for
  // progressive images, their coefficients (2 bytes each): about 4 + 3 + 6 bytes a pixel.
  const std::uint64_t pixels = std::uint64_t(h->width) * std::uint64_t(h->height);
  if (pixels * 13 > memory_limit) {
    return fail(AppError::msg("JPEG image exceeds the decoder's memory limit"));
  }
  RgbaImage image{static_cast<std::uint32_t>(h->width), static_cast<std::uint32_t>(h->height),
                  std::vector<std::uint8_t>(pixels * 4)};
  // Bounds the number of progressive scans a hostile image may ask for. A warning (slightly
  // damaged data) still gives a whole image, which is shown.
  if (tjDecompress2(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                    image.pixels.data(), h->width, 0, h->height, TJPF_RGBA,
                    TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING) {
    return fail(AppError::msg(tj_text(handle.get())));
  }
  return image;
}

Result<bool> decode_jpeg_bgrx(std::span<const std::uint8_t> jpeg, std::uint16_t width,
                              std::uint16_t height, std::uint8_t* to, std::size_t stride) {
  // One decoder per thread, kept: making one per rectangle cost more than small images do.
  thread_local TjHandle handle(tjInitDecompress());
  if (!handle) return fail(AppError::msg(tj_text(nullptr)));
  Header h;
  if (jpeg.empty() ||
      tjDecompressHeader3(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                          &h.width, &h.height, &h.subsampling, &h.colourspace) != 0)
    return fail(AppError::msg(tj_text(handle.get())));
  if (h.width <= 0 || h.height <= 0) return fail(AppError::msg("JPEG image is empty"));
  const Header* hp = &h;
  if (hp->width != width || hp->height != height) return false;
  if (tjDecompress2(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), to,
                    hp->width, static_cast<int>(stride), hp->height, TJPF_BGRX,
                    TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING) {
    return fail(AppError::msg(tj_text(handle.get())));
  }
  return true;
}

}  // namespace pallwyn::vnc
