#include "vnc/decoders.hpp"

#include <immintrin.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "i18n/translate.hpp"
#include "lib/pixels.hpp"
#include "vnc/messages.hpp"

namespace pallwyn::vnc {

namespace {

VncError cursor_refused(std::uint32_t width, std::uint32_t height) {
  return VncError{VncErrorKind::Refused,
                  tr("o servidor enviou um cursor de {}x{}, acima do limite da área de trabalho",
                     width, height),
                  0};
}

std::size_t area(Rect r) { return std::size_t{r.width} * r.height; }

// One pixel from red, green, blue into the picture's B, G, R, unused; one store.
inline void put_rgb(std::uint8_t* p, const std::uint8_t* rgb) {
  const std::uint32_t v =
      0xFF000000u | std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
  std::memcpy(p, &v, 4);
}

// A row of red, green, blue triples into the picture's B, G, R, unused. With SSSE3, four
// pixels a step through one byte shuffle (a quarter of the plain loop's time on a whole
// screen of Tight's full-colour data); a load takes 16 bytes, so the last pixels go one by one.
__attribute__((target("ssse3"))) void rgb_row_ssse3(const std::uint8_t* rgb, std::uint8_t* to,
                                                    std::size_t count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 6 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + i * 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * 4),
                     _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
  }
  for (; i < count; ++i) put_rgb(to + i * 4, rgb + i * 3);
}

void rgb_row(const std::uint8_t* rgb, std::uint8_t* to, std::size_t count) {
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return rgb_row_ssse3(rgb, to, count);
  for (std::size_t i = 0; i < count; ++i) put_rgb(to + i * 4, rgb + i * 3);
}

enum class TileStatus { Done, Short, Bad };

// An RLE run length: bytes summed while they are 255, plus one; never beyond `limit`.
TileStatus read_run(std::span<const std::uint8_t> in, std::size_t& pos, std::size_t limit,
                    std::size_t& run) {
  run = 1;
  for (;;) {
    if (pos >= in.size()) return TileStatus::Short;
    const std::uint8_t b = in[pos++];
    run += b;
    if (run > limit) return TileStatus::Bad;
    if (b != 255) return TileStatus::Done;
  }
}

// One tile of TRLE or ZRLE at in[pos], written to `dst` (rows `stride` bytes apart). `palette`
// is read by the palette-reusing subencodings of TRLE and replaced by the ones that carry a
// palette. `pos` moves past the tile only when it is Done.
TileStatus decode_rle_tile(std::span<const std::uint8_t> in, std::size_t& pos_io, std::size_t tw,
                           std::size_t th, bool trle, Palette& palette, std::uint8_t* dst,
                           std::size_t stride) {
  std::size_t pos = pos_io;
  const std::size_t n = tw * th;
  const auto have = [&](std::size_t k) { return in.size() - pos >= k; };
  const auto at = [&](std::size_t i) { return dst + (i / tw) * stride + (i % tw) * 4; };
  const auto fill = [&](std::size_t from, std::size_t count, const std::uint8_t* rgb) {
    for (std::size_t i = from; i < from + count; ++i) put_rgb(at(i), rgb);
  };
  const auto read_palette = [&](std::size_t size) {
    if (!have(size * 3)) return false;
    for (std::size_t k = 0; k < size; ++k) {
      std::memcpy(palette.colours[k].data(), &in[pos + k * 3], 3);
    }
    palette.size = size;
    pos += size * 3;
    return true;
  };

  if (!have(1)) return TileStatus::Short;
  const std::uint8_t sub = in[pos++];
  if (sub == 0) {
    if (!have(n * 3)) return TileStatus::Short;
    for (std::size_t y = 0; y < th; ++y) rgb_row(&in[pos + y * tw * 3], at(y * tw), tw);
    pos += n * 3;
  } else if (sub == 1) {
    if (!have(3)) return TileStatus::Short;
    fill(0, n, &in[pos]);
    pos += 3;
  } else if (sub <= 16 || (trle && sub == 127)) {
    if (sub != 127 && !read_palette(sub)) return TileStatus::Short;
    const std::size_t size = palette.size;
    if (size < 2 || size > 16) return TileStatus::Bad;
    const std::size_t bits = size == 2 ? 1 : size <= 4 ? 2 : 4;
    const std::size_t row_bytes = (tw * bits + 7) / 8;
    if (!have(row_bytes * th)) return TileStatus::Short;
    const unsigned mask = (1u << bits) - 1;
    for (std::size_t y = 0; y < th; ++y) {
      const std::uint8_t* row = &in[pos + y * row_bytes];
      for (std::size_t x = 0; x < tw; ++x) {
        const std::size_t bit = x * bits;
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
        if (index >= size) return TileStatus::Bad;
        put_rgb(at(y * tw + x), palette.colours[index].data());
      }
    }
    pos += row_bytes * th;
  } else if (sub == 128) {
    std::size_t i = 0;
    while (i < n) {
      if (!have(3)) return TileStatus::Short;
      const std::uint8_t* rgb = &in[pos];
      pos += 3;
      std::size_t run = 0;
      if (auto s = read_run(in, pos, n - i, run); s != TileStatus::Done) return s;
      fill(i, run, rgb);
      i += run;
    }
  } else if (sub >= 130 || (trle && sub == 129)) {
    if (sub != 129 && !read_palette(sub - 128u)) return TileStatus::Short;
    const std::size_t size = palette.size;
    if (size == 0) return TileStatus::Bad;
    std::size_t i = 0;
    while (i < n) {
      if (!have(1)) return TileStatus::Short;
      const std::uint8_t b = in[pos++];
      const std::size_t index = b & 0x7F;
      if (index >= size) return TileStatus::Bad;
      std::size_t run = 1;
      if (b & 0x80) {
        if (auto s = read_run(in, pos, n - i, run); s != TileStatus::Done) return s;
      }
      fill(i, run, palette.colours[index].data());
      i += run;
    }
  } else {
    return TileStatus::Bad;  // 17-126, and 127 and 129 in ZRLE
  }
  pos_io = pos;
  return TileStatus::Done;
}

// Tight's compact length: 1 to 3 bytes, 7 bits each, the third with all 8.
struct Compact {
  bool complete = false;
  std::size_t bytes = 0;
  std::size_t value = 0;
};
Compact read_compact(std::span<const std::uint8_t> in, std::size_t pos) {
  Compact c;
  for (std::size_t k = 0; k < 3; ++k) {
    if (pos + k >= in.size()) return c;
    const std::uint8_t b = in[pos + k];
    c.value |= std::size_t{k == 2 ? b : static_cast<std::uint8_t>(b & 0x7F)} << (7 * k);
    if (k == 2 || !(b & 0x80)) {
      c.complete = true;
      c.bytes = k + 1;
      return c;
    }
  }
  return c;
}

}  // namespace

// ---- zlib -------------------------------------------------------------------------------

// The servers' streams run for the whole session and never reach the checksum at their end:
// computing it would only cost time.
static void skip_check_value(z_stream& z) { (void)inflateValidate(&z, 0); }

struct ZlibStream::State {
  z_stream z{};
  bool ready = false;
  ~State() {
    if (ready) inflateEnd(&z);
  }
  // Set up at its first use; false when zlib cannot.
  bool make_ready() {
    if (ready) return true;
    if (inflateInit(&z) != Z_OK) return false;
    skip_check_value(z);
    ready = true;
    return true;
  }
};

ZlibStream::ZlibStream() : state_(std::make_unique<State>()) {}
ZlibStream::~ZlibStream() = default;

void ZlibStream::reset() {
  if (state_->ready) {
    inflateReset(&state_->z);
    skip_check_value(state_->z);
  }
}

bool ZlibStream::inflate_all(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out,
                             std::size_t max_out) {
  if (!state_->make_ready()) return false;
  auto& z = state_->z;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  std::uint8_t chunk[16384];
  while (z.avail_in > 0) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    const std::size_t produced = sizeof chunk - z.avail_out;
    if (out.size() + produced > max_out) return false;
    out.insert(out.end(), chunk, chunk + produced);
    if (rc == Z_STREAM_END) return z.avail_in == 0;
    if (rc == Z_BUF_ERROR && produced == 0) return false;  // no progress with input left
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
  }
  // Output that zlib holds back until it is asked again.
  for (;;) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    const std::size_t produced = sizeof chunk - z.avail_out;
    if (out.size() + produced > max_out) return false;
    out.insert(out.end(), chunk, chunk + produced);
    if (produced == 0 || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
  }
  return true;
}

bool ZlibStream::inflate_exact(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  if (!state_->make_ready()) return false;
  auto& z = state_->z;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // Straight into `out`; what zlib holds back is asked for again while room is left.
  for (;;) {
    const uInt before_in = z.avail_in, before_out = z.avail_out;
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END) return false;
    if (rc == Z_STREAM_END) return z.avail_in == 0 && z.avail_out == 0;
    if (z.avail_out == 0) break;
    if (z.avail_in == before_in && z.avail_out == before_out) return false;  // no progress
  }
  // `out` is full: the rest of the input (the flush that ends the chunk) and whatever zlib
  // still holds back must give nothing more.
  for (;;) {
    std::uint8_t extra;
    z.next_out = &extra;
    z.avail_out = 1;
    const uInt before_in = z.avail_in;
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    if (z.avail_out == 0) return false;
    if (rc == Z_STREAM_END) return z.avail_in == 0;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    if (z.avail_in == 0) return true;
    if (z.avail_in == before_in) return false;
  }
}

// ---- Raw and Cursor ---------------------------------------------------------------------

StepResult decode_raw(Rect rect, std::span<const std::uint8_t> in, const RowsFor& rows) {
  const std::size_t bytes = area(rect) * 4;
  if (in.size() < bytes) return Step::more(bytes);
  if (bytes == 0) return Step::done(0);
  const PixelRows to = rows();
  for (std::size_t y = 0; y < rect.height; ++y)
    swap_red_blue_opaque(in.data() + y * rect.width * 4, to.row(y), rect.width);
  return Step::done(bytes);
}

StepResult decode_cursor(Rect rect, std::span<const std::uint8_t> in,
                         std::optional<VncEventValue>& event) {
  if (rect.width != 0 && rect.height != 0 && !desktop_size_allowed(rect.width, rect.height)) {
    return std::unexpected(cursor_refused(rect.width, rect.height));
  }
  const std::size_t pixels = area(rect) * 4;
  const std::size_t mask_row = (std::size_t{rect.width} + 7) / 8;
  const std::size_t bytes = pixels + mask_row * rect.height;
  if (in.size() < bytes) return Step::more(bytes);
  // A shape larger than a pointer can be is scaled down to one (nearest pixel): the tab makes
  // an image of every shape it is sent.
  const std::size_t side = std::max<std::size_t>(rect.width, rect.height);
  const bool scale = side > kMaxCursorSide;
  // An empty side stays empty: a 0×300 shape has no pixels to sample.
  const auto fit = [&](std::size_t n) {
    return scale && n != 0 ? std::max<std::size_t>(1, n * kMaxCursorSide / side) : n;
  };
  const std::size_t w = fit(rect.width), h = fit(rect.height);
  CursorEvent cursor{
      static_cast<std::uint16_t>(rect.width ? std::size_t{rect.x} * w / rect.width : 0),
      static_cast<std::uint16_t>(rect.height ? std::size_t{rect.y} * h / rect.height : 0),
      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
      std::vector<std::uint8_t>(w * h * 4, 0)};
  const std::uint8_t* mask = in.data() + pixels;
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t sy = scale ? y * rect.height / h : y;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t sx = scale ? x * rect.width / w : x;
      if (!(mask[sy * mask_row + sx / 8] & (0x80 >> (sx % 8)))) continue;
      std::uint8_t* p = &cursor.rgba[(y * w + x) * 4];
      std::memcpy(p, &in[(sy * rect.width + sx) * 4], 3);  // the pointer's image stays RGBA
      p[3] = 255;
    }
  }
  event = std::move(cursor);
  return Step::done(bytes);
}

// ---- Tight ------------------------------------------------------------------------------

StepResult TightDecoder::decode(Rect rect, std::span<const std::uint8_t> in, const RowsFor& rows,
                                std::optional<std::span<const std::uint8_t>>& jpeg) {
  if (in.empty()) return Step::more(1);
  const std::uint8_t control = in[0];
  const unsigned type = control >> 4;
  const std::size_t n = area(rect);
  std::size_t pos = 1;

  // Resets come first and only once the whole rectangle is here; see below.
  const auto apply_resets = [&] {
    for (unsigned i = 0; i < 4; ++i) {
      if (control & (1u << i)) streams_[i].reset();
    }
  };

  if (type == 8) {  // fill
    if (in.size() < pos + 3) return Step::more(pos + 3);
    apply_resets();
    if (n == 0) return Step::done(pos + 3);
    const PixelRows to = rows();
    std::uint8_t px[4];
    put_rgb(px, &in[pos]);
    for (std::size_t y = 0; y < rect.height; ++y) {
      std::uint8_t* row = to.row(y);
      for (std::size_t x = 0; x < rect.width; ++x) std::memcpy(row + x * 4, px, 4);
    }
    return Step::done(pos + 3);
  }
  if (type == 9) {  // JPEG
    const Compact len = read_compact(in, pos);
    if (!len.complete) return Step::more(pos + 3);
    const std::size_t end = pos + len.bytes + len.value;
    if (in.size() < end) return Step::more(end);
    apply_resets();
    jpeg = in.subspan(pos + len.bytes, len.value);
    return Step::done(end);
  }
  if (type > 9) return std::unexpected(image_data_refused("Tight"));

  // Basic compression.
  const unsigned stream = type & 3;
  unsigned filter = 0;
  if (type & 4) {
    if (in.size() < pos + 1) return Step::more(pos + 1);
    filter = in[pos++];
  }
  Palette palette;
  std::size_t data_len = 0;
  if (filter == 0 || filter == 2) {
    data_len = n * 3;
  } else if (filter == 1) {
    if (in.size() < pos + 1) return Step::more(pos + 1);
    palette.size = std::size_t{in[pos++]} + 1;
    if (in.size() < pos + palette.size * 3) return Step::more(pos + palette.size * 3);
    for (std::size_t k = 0; k < palette.size; ++k) {
      std::memcpy(palette.colours[k].data(), &in[pos + k * 3], 3);
    }
    pos += palette.size * 3;
    data_len = palette.size == 2 ? (std::size_t{rect.width} + 7) / 8 * rect.height : n;
  } else {
    return std::unexpected(image_data_refused("Tight"));
  }

  std::span<const std::uint8_t> data;
  std::size_t end = 0;
  if (data_len < 12) {
    end = pos + data_len;
    if (in.size() < end) return Step::more(end);
    apply_resets();
    data = in.subspan(pos, data_len);
  } else {
    const Compact len = read_compact(in, pos);
    if (!len.complete) return Step::more(pos + 3);
    end = pos + len.bytes + len.value;
    if (in.size() < end) return Step::more(end);
    apply_resets();
    // In the buffer it has: no allocation and no clearing per rectangle.
    data_.resize(data_len);
    if (!streams_[stream].inflate_exact(in.subspan(pos + len.bytes, len.value), data_))
      return std::unexpected(image_data_refused("Tight"));
    data = data_;
  }
  if (filter == 1 && palette.size != 2) {
    for (std::size_t i = 0; i < n; ++i) {
      if (data[i] >= palette.size) return std::unexpected(image_data_refused("Tight"));
    }
  }
  if (n == 0) return Step::done(end);

  const PixelRows to = rows();
  const std::size_t w = rect.width;
  if (filter == 0) {
    for (std::size_t y = 0; y < rect.height; ++y) rgb_row(&data[y * w * 3], to.row(y), w);
  } else if (filter == 1) {
    // The palette in the picture's order once, so that each pixel is one load and one store
    // (a desktop's text and flat areas come as palettes: most of what such a screen costs).
    std::array<std::uint32_t, 256> colours;
    for (std::size_t k = 0; k < palette.size; ++k) {
      const auto& c = palette.colours[k];
      colours[k] = 0xFF000000u | std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
    }
    if (palette.size == 2) {
      const std::size_t row_bytes = (w + 7) / 8;
      for (std::size_t y = 0; y < rect.height; ++y) {
        std::uint8_t* row = to.row(y);
        const std::uint8_t* bits = &data[y * row_bytes];
        std::size_t x = 0;
        for (; x + 8 <= w; x += 8) {
          const unsigned b = bits[x / 8];
          std::uint32_t px[8];
          for (int k = 0; k < 8; ++k) px[k] = colours[(b >> (7 - k)) & 1];
          std::memcpy(row + x * 4, px, sizeof px);
        }
        for (; x < w; ++x) {
          const std::uint32_t v = colours[(bits[x / 8] >> (7 - x % 8)) & 1];
          std::memcpy(row + x * 4, &v, 4);
        }
      }
    } else {
      for (std::size_t y = 0; y < rect.height; ++y) {
        std::uint8_t* row = to.row(y);
        const std::uint8_t* index = &data[y * w];
        for (std::size_t x = 0; x < w; ++x) std::memcpy(row + x * 4, &colours[index[x]], 4);
      }
    }
  } else {
    // Gradient: each component was sent as the difference to left + above - above-left,
    // clamped; neighbours outside the rectangle count as 0. The row above is the one just
    // written (B, G, R), read back in red, green, blue order.
    for (std::size_t y = 0; y < rect.height; ++y) {
      std::uint8_t* row = to.row(y);
      const std::uint8_t* up_row = y > 0 ? to.row(y - 1) : nullptr;
      int left[3] = {0, 0, 0}, up_left[3] = {0, 0, 0};
      for (std::size_t x = 0; x < w; ++x) {
        std::uint8_t rgb[3];
        for (std::size_t c = 0; c < 3; ++c) {
          const int up = up_row ? up_row[x * 4 + 2 - c] : 0;
          const int predicted = std::clamp(left[c] + up - up_left[c], 0, 255);
          rgb[c] = static_cast<std::uint8_t>(predicted + data[(y * w + x) * 3 + c]);
          left[c] = rgb[c];
          up_left[c] = up;
        }
        put_rgb(row + x * 4, rgb);
      }
    }
  }
  return Step::done(end);
}

// ---- ZRLE -------------------------------------------------------------------------------

// Compressed data of one ZRLE rectangle beyond this is refused (a full 3840 x 2160 desktop of
// incompressible pixels needs about 25 MB).
inline constexpr std::size_t kMaxZrleData = 64u << 20;

StepResult ZrleDecoder::decode(Rect rect, std::span<const std::uint8_t> in, const RowsFor& rows) {
  if (in.size() < 4) return Step::more(4);
  const std::size_t len = be32(in.data());
  if (len > kMaxZrleData) return std::unexpected(image_data_refused("ZRLE"));
  if (in.size() < 4 + len) return Step::more(4 + len);

  const std::size_t tiles_x = (std::size_t{rect.width} + 63) / 64;
  const std::size_t tiles_y = (std::size_t{rect.height} + 63) / 64;
  // The most a valid rectangle inflates to: plain RLE of single pixels takes 4 bytes a pixel,
  // and each tile may carry a palette of 127 colours.
  const std::size_t max_out = area(rect) * 4 + tiles_x * tiles_y * (1 + 127 * 3) + 64;
  inflated_.clear();
  if (!stream_.inflate_all(in.subspan(4, len), inflated_, max_out)) {
    return std::unexpected(image_data_refused("ZRLE"));
  }

  if (area(rect) == 0) return Step::done(4 + len);
  const PixelRows to = rows();
  Palette palette;
  std::size_t pos = 0;
  for (std::size_t ty = 0; ty < tiles_y; ++ty) {
    for (std::size_t tx = 0; tx < tiles_x; ++tx) {
      const std::size_t x0 = tx * 64;
      const std::size_t y0 = ty * 64;
      const std::size_t tw = std::min<std::size_t>(64, rect.width - x0);
      const std::size_t th = std::min<std::size_t>(64, rect.height - y0);
      // A refused tile leaves what the tiles before it wrote: the session ends with it.
      if (decode_rle_tile(inflated_, pos, tw, th, false, palette, to.row(y0) + x0 * 4, to.stride) !=
          TileStatus::Done) {
        return std::unexpected(image_data_refused("ZRLE"));
      }
    }
  }
  return Step::done(4 + len);
}

// ---- TRLE -------------------------------------------------------------------------------

void TrleDecoder::start(Rect rect) {
  active_ = true;
  rect_ = rect;
  tiles_x_ = (std::size_t{rect.width} + 15) / 16;
  tiles_ = tiles_x_ * ((std::size_t{rect.height} + 15) / 16);
  next_tile_ = 0;
}

StepResult TrleDecoder::decode_tile(std::span<const std::uint8_t> in, const RowsFor& rows) {
  const std::size_t x0 = next_tile_ % tiles_x_ * 16;
  const std::size_t y0 = next_tile_ / tiles_x_ * 16;
  const std::size_t tw = std::min<std::size_t>(16, rect_.width - x0);
  const std::size_t th = std::min<std::size_t>(16, rect_.height - y0);
  Palette palette = palette_;  // kept only when the tile is complete
  std::size_t pos = 0;
  // A tile cut short may leave some of its pixels written; they are written again whole.
  const PixelRows to = rows();
  switch (decode_rle_tile(in, pos, tw, th, true, palette, to.row(y0) + x0 * 4, to.stride)) {
    case TileStatus::Done:
      palette_ = palette;
      ++next_tile_;
      return Step::done(pos);
    case TileStatus::Short:
      // A tile never needs more than raw pixels plus a run byte per pixel and a palette.
      return Step::more(std::min<std::size_t>(in.size() + 1, 1 + 127 * 3 + tw * th * 4));
    case TileStatus::Bad:
      break;
  }
  return std::unexpected(image_data_refused("TRLE"));
}

Rect TrleDecoder::take() {
  active_ = false;
  return rect_;
}

}  // namespace pallwyn::vnc
