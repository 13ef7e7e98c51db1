#pragma once
// Decoders of the RFB rectangle encodings the client asks for. Each works on the bytes that
// follow a rectangle header and touches its own state only once the whole unit is at hand,
// so that a caller may offer the same bytes again with more appended.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vnc/events.hpp"
#include "vnc/rfb_types.hpp"
#include "vnc/vnc_error.hpp"

namespace pallwyn::vnc {

// How far a decoder got: either complete after `consumed` bytes, or waiting for at least
// `need` bytes in all.
struct Step {
  bool complete = false;
  std::size_t consumed = 0;
  std::size_t need = 0;

  static Step done(std::size_t consumed) { return Step{true, consumed, 0}; }
  static Step more(std::size_t need) { return Step{false, 0, need}; }
};
using StepResult = std::expected<Step, VncError>;

// Where a decoder writes a complete rectangle: its top left pixel and the bytes from one row
// to the next. Pixels are B, G, R, unused (the picture's order).
struct PixelRows {
  std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  std::uint8_t* row(std::size_t y) const { return data + y * stride; }
};

// Gives the rows to write a rectangle into, asked for only once its data is at hand (a TRLE
// tile's at least). The caller holds whatever lock guards them while the decoder runs.
using RowsFor = std::function<PixelRows()>;

// One zlib inflate stream that lives across rectangles.
class ZlibStream {
 public:
  ZlibStream();
  ~ZlibStream();
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;

  void reset();
  // Inflates all of `in`, appending to `out`. False when the data is not a valid continuation
  // of the stream or the output would pass `max_out` bytes.
  bool inflate_all(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out,
                   std::size_t max_out);
  // Inflates all of `in` into exactly `out`: false unless it fills it, no more and no less.
  bool inflate_exact(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A palette of up to 256 colours, each red, green, blue.
struct Palette {
  std::array<std::array<std::uint8_t, 3>, 256> colours{};
  std::size_t size = 0;
};

// Tight: four zlib streams, fill, JPEG, and basic compression with the copy, palette and
// gradient filters. Pixels are 3-byte red, green, blue on the wire.
class TightDecoder {
 public:
  // Pixels go to `rows`; a JPEG image is handed back in `jpeg` (a view into `in`) for the
  // caller to decode where it wants it.
  StepResult decode(Rect rect, std::span<const std::uint8_t> in, const RowsFor& rows,
                    std::optional<std::span<const std::uint8_t>>& jpeg);

 private:
  std::array<ZlibStream, 4> streams_;
  std::vector<std::uint8_t> data_;  // inflated data, kept between rectangles
};

// ZRLE: a length, then zlib data of 64 x 64 tiles; one zlib stream for the whole connection.
class ZrleDecoder {
 public:
  StepResult decode(Rect rect, std::span<const std::uint8_t> in, const RowsFor& rows);

 private:
  ZlibStream stream_;
  std::vector<std::uint8_t> inflated_;
};

// TRLE: 16 x 16 tiles straight on the wire, with no length to tell where the rectangle ends;
// decoded tile by tile. The palette of the previous tile may be reused, across rectangles too.
class TrleDecoder {
 public:
  void start(Rect rect);
  bool active() const { return active_; }
  // Decodes the next tile from `in` into the rectangle's `rows` (asked for once the tile is
  // at hand).
  StepResult decode_tile(std::span<const std::uint8_t> in, const RowsFor& rows);
  bool finished() const { return active_ && next_tile_ == tiles_; }
  Rect rect() const { return rect_; }
  // The rectangle, once finished; the decoder is idle again.
  Rect take();

 private:
  bool active_ = false;
  Rect rect_;
  std::size_t tiles_x_ = 0;
  std::size_t tiles_ = 0;
  std::size_t next_tile_ = 0;
  Palette palette_;
};

// Raw: width x height pixels of 4 bytes (R, G, B, unused).
StepResult decode_raw(Rect rect, std::span<const std::uint8_t> in, const RowsFor& rows);

// The largest pointer shape handed on, per side; larger ones are scaled down to fit.
inline constexpr std::size_t kMaxCursorSide = 256;

// The Cursor pseudo-encoding: pixels, then a bit mask with rows padded to whole bytes. The
// shape is RGBA, transparent (all zero) where the mask is clear; one larger than
// kMaxCursorSide is scaled down to fit, its hotspot with it.
StepResult decode_cursor(Rect rect, std::span<const std::uint8_t> in,
                         std::optional<VncEventValue>& event);

}  // namespace pallwyn::vnc
