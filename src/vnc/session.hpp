#pragma once
// The VNC session: one task that drives a connected client. The client paints the server's
// rectangles into the session's picture; the session tells a sink (the tab) of every painted
// rectangle, turns the tab's input into client messages, and asks the server for updates
// while the tab keeps up: with its acknowledgements, and with drawing what it was given.
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/picture.hpp"
#include "runtime/unbounded_queue.hpp"
#include "vnc/client.hpp"
#include "vnc/events.hpp"
#include "vnc/input.hpp"
#include "vnc/pending_area.hpp"

namespace pallwyn::vnc {

// Where the session's output goes. Called on the session's task, one call at a time; no call
// may wait.
class VncSink {
 public:
  virtual ~VncSink() = default;
  // `first` for the size of the login ("connected"), false for every later one ("resized").
  virtual void on_desktop_size(std::uint16_t width, std::uint16_t height, bool first) = 0;
  // The rectangle is painted in the picture. Returns the pixel bytes handed on to the tab for
  // it to acknowledge (0 when nothing waits for an acknowledgement).
  virtual std::uint64_t on_painted(Rect rect) = 0;
  // The pointer shape, RGBA with its transparency; width x height x 4 bytes.
  virtual void on_cursor(std::uint16_t width, std::uint16_t height, std::uint16_t hotspot_x,
                         std::uint16_t hotspot_y, std::span<const std::uint8_t> rgba) = 0;
  virtual void on_pointer_hidden() = 0;
  virtual void on_clipboard(std::string_view utf8) = 0;
  virtual void on_bell() {}
  // One FramebufferUpdate message of the server has been fully handled.
  virtual void on_update_done() {}
  // Whether the next update may be asked for: false while the tab has not drawn what it was
  // given, and the update would only be painted over unseen. A sink that says false wakes the
  // session (any input) once it may.
  virtual bool ready_for_update() { return true; }
  // The last call: the session has ended. `reason` is what the tab shows, `error` tells a
  // failure from a normal end.
  virtual void on_closed(std::optional<std::string> reason, bool error) = 0;
};

// Pixel bytes handed to the tab and not yet acknowledged. While they reach the limit no new
// update is asked for, and rectangles the server sends anyway only mark their area pending.
class AckWindow {
 public:
  static constexpr std::uint64_t kLimit = 16'777'216;  // 16 MiB

  void sent(std::uint64_t bytes) { unacked_ += bytes; }
  void acked(std::uint64_t bytes) { unacked_ = bytes >= unacked_ ? 0 : unacked_ - bytes; }
  bool open() const { return unacked_ < kLimit; }
  std::uint64_t unacked() const { return unacked_; }

 private:
  std::uint64_t unacked_ = 0;
};

struct SessionEnd {
  std::optional<std::string> reason;
  bool error = false;
  bool operator==(const SessionEnd&) const = default;
};

// The update flow without I/O: what each client event and each tick do. While the window is
// closed nothing more goes to the sink: painted areas wait as a `PendingArea`, and only the
// latest pointer shape and clipboard text are kept. When acknowledgements open the window
// again, the pending areas are told to the sink, which reads them from the picture, so a
// server that floods costs at most a window and a frame here, and the tab still ends with the
// server's picture.
//
// The picture is painted by the client's parser (PaintedEvent; the parser resizes it too) or,
// for events that carry pixels, copies or images, by the flow.
//
// Pointer shapes are paced: one goes to the sink at most every kCursorInterval, and of those
// that come meanwhile only the newest is kept, for `pace` (each tick) to send once it is due.
// Desktop sizes after the first are paced the same way (kResizeInterval): a server resizing
// every few milliseconds would have the tab remake its picture (tens of milliseconds of the
// page's and the window's time at 3840 x 2160) for each. While a size is held
// back the areas painted at it wait as pending, and go to the sink right after the size.
class VncUpdateFlow {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kCursorInterval{100};
  static constexpr std::chrono::milliseconds kResizeInterval{1000};

  // `picture`: the one the client's parser paints (none: a picture of the flow's own, which
  // it paints and resizes itself).
  explicit VncUpdateFlow(VncSink& sink, Clock clock = std::chrono::steady_clock::now,
                         std::shared_ptr<Picture> picture = nullptr)
      : sink_(sink),
        clock_(std::move(clock)),
        parser_paints_(picture != nullptr),
        picture_(picture ? std::move(picture) : std::make_shared<Picture>()) {}

  // Handles one event; an end of the session when the event ends it.
  std::optional<SessionEnd> handle(const VncEventValue& event);
  // The area of the incremental update to ask for on this tick, if any.
  std::optional<Rect> tick() const;
  // Sends the desktop size and the pointer shape held back, when they are and are due.
  void pace() {
    send_size_if_due();
    send_cursor_if_due();
  }
  void ack(std::uint64_t bytes);
  // Lets go of the picture and every buffer, at the session's end.
  void release();

  bool connected() const { return connected_; }
  const std::shared_ptr<Picture>& picture() const { return picture_; }
  const AckWindow& window() const { return window_; }
  const PendingArea& pending() const { return pending_; }

 private:
  void send_rect(Rect rect);
  void flush_pending();
  void send_cursor_if_due();
  void send_size_if_due();
  bool contains(Rect r) const {
    return std::uint32_t{r.x} + r.width <= width_ && std::uint32_t{r.y} + r.height <= height_;
  }

  VncSink& sink_;
  Clock clock_;
  bool parser_paints_;
  std::shared_ptr<Picture> picture_;
  std::uint16_t width_ = 0, height_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_cursor_;
  std::optional<std::chrono::steady_clock::time_point> last_resize_;
  bool size_held_ = false;  // width_ x height_ not yet told to the sink
  AckWindow window_;
  bool connected_ = false;
  std::vector<std::uint8_t> scratch_;
  PendingArea pending_;
  std::optional<CursorEvent> pending_cursor_;  // width 0: hidden
  std::optional<std::string> pending_clipboard_;
};

// Counters for watching a running session from outside (tests, diagnostics).
struct VncSessionStats {
  std::atomic<std::uint64_t> ticks{0};
  std::atomic<std::uint64_t> update_requests{0};
  std::atomic<std::uint64_t> unacked_bytes{0};
  std::atomic<std::uint64_t> jpeg_rects{0};
};

struct VncSessionOptions {
  bool view_only = false;  // key, pointer and clipboard input are dropped
  std::chrono::steady_clock::duration tick = std::chrono::milliseconds(33);
  std::shared_ptr<VncSessionStats> stats;  // optional
  VncUpdateFlow::Clock clock;              // the pointer's pacing; the steady clock when empty
};

// Runs until the tab closes the session (a close input, or the input queue is closed and
// empty), the client stops, or an event ends it; then closes the client and calls
// sink->on_closed exactly once. What follows (the jump host's disconnect) is the caller's.
asio::awaitable<void> run_vnc_session(VncClient client,
                                      std::shared_ptr<runtime::UnboundedQueue<VncInput>> inputs,
                                      std::shared_ptr<VncSink> sink,
                                      VncSessionOptions options = {});

}  // namespace pallwyn::vnc
