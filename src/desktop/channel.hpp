#pragma once
// The one binary format on a desktop tab's `onEvent` channel, and the outgoing queue that
// carries it from an RDP or VNC session to its forwarder.
//
// A message is one byte array whose byte 0 is the kind: 1 a compact JSON event, 2 a bitmap,
// 3 a pointer shape, 4 a block of sound. Kinds 2 to 4 have a header of four little-endian
// 16-bit numbers at bytes 1 to 8 and their payload from byte 9, so the tab can hand the pixels
// to its canvas without taking the array apart.
#include <array>
#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/error.hpp"
#include "runtime/unbounded_queue.hpp"

namespace pallwyn::desktop {

using DesktopMessage = std::vector<std::uint8_t>;

enum class MessageKind : std::uint8_t { Event = 1, Bitmap = 2, Pointer = 3, Audio = 4 };

namespace event {
struct Cert {
  std::string fingerprint;
};
struct Connected {
  std::uint16_t width = 0, height = 0;
};
struct Resized {
  std::uint16_t width = 0, height = 0;
};
struct PointerDefault {};
struct PointerHidden {};
struct ClipboardReady {};
struct ClipboardFiles {
  std::string state;  // "downloading" or "error" ("ready" is also understood by the tab)
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  std::optional<std::string> message;  // left out of the JSON when absent
};
struct ClipboardText {
  std::string text;
};
struct Closed {
  std::optional<std::string> reason;  // JSON null when absent
  bool error = false;
  ErrorKind kind = ErrorKind::Other;  // "kind": what the page decides on
};
}  // namespace event

using DesktopEvent =
    std::variant<event::Cert, event::Connected, event::Resized, event::PointerDefault,
                 event::PointerHidden, event::ClipboardReady, event::ClipboardFiles,
                 event::ClipboardText, event::Closed>;

// {"type":…, fields in order}, no spaces; non-ASCII text as its UTF-8 bytes (invalid UTF-8 is
// replaced, never refused).
std::string desktop_event_json(const DesktopEvent& event);

// ---- the outgoing queue -------------------------------------------------------------------

struct DesktopQueuePair;
DesktopQueuePair make_desktop_queue();

// Pixels, pointer shapes and sound held in the queue at most; past it they are dropped (a
// session keeps within its acknowledgement window, far below). Events always pass.
inline constexpr std::uint64_t kMaxQueuedDesktopBytes = 256ull << 20;

// Receiving end, owned by the forwarder. Dropping it (the forwarder stopped) makes later sends
// drop their messages.
class DesktopReceiver {
 public:
  DesktopReceiver() = default;
  DesktopReceiver(DesktopReceiver&&) noexcept = default;
  DesktopReceiver& operator=(DesktopReceiver&&) noexcept;
  ~DesktopReceiver();
  // The next message in send order; none once every sender is gone and the queue is drained.
  asio::awaitable<std::optional<DesktopMessage>> recv();
  std::optional<DesktopMessage> try_recv();

 private:
  friend DesktopQueuePair make_desktop_queue();
  std::optional<DesktopMessage> taken(std::optional<DesktopMessage> message);
  std::shared_ptr<runtime::UnboundedQueue<DesktopMessage>> q_;
  std::shared_ptr<std::atomic<std::uint64_t>> held_;
};

// A sending end. Copies share one count; when the last copy goes, the queue ends.
class DesktopSender {
 public:
  DesktopSender() = default;
  // False, dropping the message, when the forwarder has stopped or, for anything but an
  // event, when kMaxQueuedDesktopBytes are held already. Never waits.
  bool send(DesktopMessage message) const;
  explicit operator bool() const { return static_cast<bool>(share_); }

 private:
  friend DesktopQueuePair make_desktop_queue();
  struct Share {
    explicit Share(std::shared_ptr<runtime::UnboundedQueue<DesktopMessage>> q) : q(std::move(q)) {}
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() { q->close(); }
    std::shared_ptr<runtime::UnboundedQueue<DesktopMessage>> q;
    std::shared_ptr<std::atomic<std::uint64_t>> held;
  };
  std::shared_ptr<Share> share_;
};

struct DesktopQueuePair {
  DesktopSender sender;
  DesktopReceiver receiver;
};
DesktopQueuePair make_desktop_queue();

// ---- the send operations ------------------------------------------------------------------

// One array of 1 + header + payload bytes, queued; dropped silently when nobody reads.
void send_desktop_message(const DesktopSender& queue, std::uint8_t kind,
                          std::span<const std::uint8_t> header,
                          std::span<const std::uint8_t> payload);
void send_desktop_event(const DesktopSender& queue, const DesktopEvent& event);
// `pixels` is width × height × 4 bytes of RGBA.
void send_bitmap_rect(const DesktopSender& queue, std::uint16_t x, std::uint16_t y,
                      std::uint16_t width, std::uint16_t height,
                      std::span<const std::uint8_t> pixels);
void send_pointer_image(const DesktopSender& queue, std::uint16_t width, std::uint16_t height,
                        std::uint16_t hotspot_x, std::uint16_t hotspot_y,
                        std::span<const std::uint8_t> pixels);
// Kind 4: the rate is capped at 65535; samples are signed 16-bit little-endian, interleaved.
void send_audio_block(const DesktopSender& queue, std::uint32_t sample_rate, std::uint16_t channels,
                      std::span<const std::uint8_t> samples);

// The eight header bytes of kinds 2 to 4.
std::array<std::uint8_t, 8> desktop_header(std::uint16_t a, std::uint16_t b, std::uint16_t c,
                                           std::uint16_t d);

// The kind-1 message's "type", "fingerprint" and size, as a forwarder looks at a message on its
// way.
struct EventPeek {
  std::optional<std::string> type;
  std::optional<std::string> fingerprint;
  std::optional<std::uint16_t> width;  // of "connected" and "resized"
  std::optional<std::uint16_t> height;
};
// None for other kinds, an empty message, or bytes that are not a JSON object.
std::optional<EventPeek> peek_event(std::span<const std::uint8_t> message);

// ---- the acknowledgement count ------------------------------------------------------------

// Pixel payload bytes of kind-2 messages sent and not yet acknowledged by the tab's "ack"
// events. Owned by the session; the limits at which it holds back are the session's own.
class UnackedBytes {
 public:
  void sent(std::uint64_t bytes) { value_ += bytes; }
  // An ack above the count leaves 0.
  void acked(std::uint64_t bytes) { value_ = bytes >= value_ ? 0 : value_ - bytes; }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0;
};

}  // namespace pallwyn::desktop
