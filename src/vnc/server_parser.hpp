#pragma once
// The server-to-client half of RFB after the login: turns the byte stream into events. No I/O;
// bytes are offered as they arrive and whole units are taken from the front.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "lib/picture.hpp"
#include "vnc/decoders.hpp"
#include "vnc/events.hpp"
#include "vnc/vnc_error.hpp"

namespace pallwyn::vnc {

// Server cut text longer than this is read past and dropped.
inline constexpr std::size_t kMaxServerCutText = 16u << 20;

class ServerMessageParser {
 public:
  // The desktop size from ServerInit; rectangles must lie inside the current size. With a
  // picture (already at that size), every rectangle is painted straight into it, a copy and
  // a JPEG image too, and a desktop size resizes it: the events say only what was painted
  // (PaintedEvent). Without one, pixels come as PixelsEvent, copies as CopyEvent and images
  // as JpegEvent, each for its reader to paint.
  ServerMessageParser(std::uint16_t width, std::uint16_t height,
                      std::shared_ptr<Picture> picture = nullptr);

  // Takes the complete units at the front of `in` and appends their events; returns how many
  // bytes it took. The rest must be offered again, with more bytes after it. A failure leaves
  // the stream unusable.
  std::expected<std::size_t, VncError> parse(std::span<const std::uint8_t> in,
                                             std::vector<VncEventValue>& out);

  // At least this many bytes must be at hand before the next call can take anything.
  std::size_t wanted() const { return wanted_; }
  // The last call stopped before an update because the picture asked it to wait
  // (Picture::begin_update): call again, with the same bytes, once the picture resumes it.
  bool held() const { return held_update_; }

  std::uint16_t width() const { return width_; }
  std::uint16_t height() const { return height_; }

 private:
  enum class Phase { Message, Rect, TrleTiles, SkipCutText };

  // One unit at the front of `in`: consumed bytes, or 0 with wanted_ set.
  std::expected<std::size_t, VncError> step(std::span<const std::uint8_t> in,
                                            std::vector<VncEventValue>& out);
  std::expected<std::size_t, VncError> message(std::span<const std::uint8_t> in,
                                               std::vector<VncEventValue>& out);
  std::expected<std::size_t, VncError> rect(std::span<const std::uint8_t> in,
                                            std::vector<VncEventValue>& out);
  void rect_done(std::vector<VncEventValue>& out);
  // Where a decoder writes `r`: the picture (its lock held until `painted_or_pixels`) or a
  // buffer of the rectangle's own.
  PixelRows rows_for(Rect r);
  // After a decoder wrote `r` (if it asked for rows at all): its event, and the lock let go.
  void painted_or_pixels(Rect r, std::vector<VncEventValue>& out);
  std::expected<void, VncError> paint_jpeg(Rect r, std::span<const std::uint8_t> jpeg,
                                           std::vector<VncEventValue>& out);
  void paint_copy(Rect r, std::uint16_t src_x, std::uint16_t src_y,
                  std::vector<VncEventValue>& out);

  std::uint16_t width_;
  std::uint16_t height_;
  Phase phase_ = Phase::Message;
  std::size_t rects_left_ = 0;
  std::size_t skip_left_ = 0;
  std::size_t wanted_ = 1;
  std::shared_ptr<Picture> picture_;
  std::optional<Picture::Access> held_;
  bool wrote_ = false;
  bool held_update_ = false;
  std::vector<std::uint8_t> scratch_;
  TightDecoder tight_;
  ZrleDecoder zrle_;
  TrleDecoder trle_;
};

}  // namespace pallwyn::vnc
