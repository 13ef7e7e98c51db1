#pragma once
// What the VNC client decodes from the server, one event at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vnc/rfb_types.hpp"

namespace pallwyn::vnc {

// The desktop has this size: first from ServerInit, later from the DesktopSize pseudo-encoding.
struct DesktopSizeEvent {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// Pixels of a rectangle, 4 bytes each (red, green, blue, unused), rows tightly packed. Only
// from a parser without a picture to paint.
struct PixelsEvent {
  Rect rect;
  std::vector<std::uint8_t> pixels;
};

// The rectangle has been painted into the picture already (decoded, copied, or its JPEG image
// decoded when `jpeg`).
struct PaintedEvent {
  Rect rect;
  bool jpeg = false;
};

// RFB CopyRect: `rect` takes the pixels found at (src_x, src_y).
struct CopyEvent {
  Rect rect;
  std::uint16_t src_x = 0;
  std::uint16_t src_y = 0;
};

// One JPEG image for the rectangle (Tight's JPEG compression), not decoded yet.
struct JpegEvent {
  Rect rect;
  std::vector<std::uint8_t> jpeg;
};

// The pointer shape: RGBA, transparent where the cursor's mask is clear. 0 x 0 hides it.
struct CursorEvent {
  std::uint16_t hotspot_x = 0;
  std::uint16_t hotspot_y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The server's cut text, converted to UTF-8.
struct ClipboardEvent {
  std::string text;
};

struct BellEvent {};

// The last rectangle of one FramebufferUpdate message has been reported.
struct UpdateDoneEvent {};

// The server broke the protocol; the client has stopped. `text` is its description.
struct ErrorEvent {
  std::string text;
};

using VncEventValue =
    std::variant<DesktopSizeEvent, PixelsEvent, PaintedEvent, CopyEvent, JpegEvent, CursorEvent,
                 ClipboardEvent, BellEvent, UpdateDoneEvent, ErrorEvent>;

namespace detail {
struct ReadAhead;
// Gives the event's bytes back to the client's read-ahead budget when the event is destroyed,
// so that the client stops reading the socket while decoded events pile up unread.
class ReadAheadCredit {
 public:
  ReadAheadCredit() = default;
  ReadAheadCredit(std::shared_ptr<ReadAhead> budget, std::size_t bytes)
      : budget_(std::move(budget)), bytes_(bytes) {}
  ReadAheadCredit(ReadAheadCredit&& o) noexcept
      : budget_(std::move(o.budget_)), bytes_(std::exchange(o.bytes_, 0)) {}
  ReadAheadCredit& operator=(ReadAheadCredit&& o) noexcept {
    if (this != &o) {
      release();
      budget_ = std::move(o.budget_);
      bytes_ = std::exchange(o.bytes_, 0);
    }
    return *this;
  }
  ~ReadAheadCredit() { release(); }
  void release();

 private:
  std::shared_ptr<ReadAhead> budget_;
  std::size_t bytes_ = 0;
};
}  // namespace detail

struct VncEvent {
  VncEventValue value;
  detail::ReadAheadCredit credit;
};

// Bytes an event counts for (its pixel, image or text payload, and a little for itself, so a
// flood of small events is bounded too).
std::size_t event_payload_size(const VncEventValue& value);

}  // namespace pallwyn::vnc
