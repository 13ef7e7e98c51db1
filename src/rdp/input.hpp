#pragma once
// The input events of an RDP session and the queue that carries them to the session thread.
//
// Producers (the page's input command, the close command, the certificate prompt) push from any
// thread and never wait. The session thread waits on `wait_fd()` together with its other sources
// and drains with `try_pop`. The queue closes when its last sender is gone, or by `close()`.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "lib/unique_fd.hpp"

namespace pallwyn::rdp {

namespace input {
struct Key {
  std::uint8_t code = 0;  // PC scan code, set 1
  bool ext = false;       // E0-prefixed key
  bool down = false;
};
struct Unicode {
  std::uint16_t ch = 0;  // one UTF-16 code unit
  bool down = false;
};
struct Move {
  std::uint16_t x = 0, y = 0;
};
struct Button {
  std::uint16_t x = 0, y = 0;
  std::uint8_t button = 0;  // 0 left, 1 middle, 2 right, 3 and 4 side buttons
  bool down = false;
};
struct Wheel {
  std::uint16_t x = 0, y = 0;
  std::int16_t delta = 0;  // 120 per notch; positive turns away from the user / to the right
  bool horizontal = false;
};
struct Sync {
  bool caps = false, num = false, scroll = false;
};
struct ReleaseAll {};
struct Resize {
  std::uint16_t width = 0, height = 0;
};
struct Ack {
  std::uint64_t bytes = 0;
};
struct CertAnswer {
  bool accept = false;
};
struct Close {};
// The window has drawn what the session held back for.
struct Wake {};
}  // namespace input

using RdpInput = std::variant<input::Key, input::Unicode, input::Move, input::Button, input::Wheel,
                              input::Sync, input::ReleaseAll, input::Resize, input::Ack,
                              input::CertAnswer, input::Close, input::Wake>;

class RdpInputQueue {
 public:
  RdpInputQueue();
  RdpInputQueue(const RdpInputQueue&) = delete;
  RdpInputQueue& operator=(const RdpInputQueue&) = delete;

  // False when the queue is closed; the event is then dropped.
  bool push(RdpInput event);
  void close();
  bool closed() const;

  // The next event, if one is queued. `closed_and_empty` tells the end of the queue apart.
  std::optional<RdpInput> try_pop();
  bool closed_and_empty() const;

  // Readable while an event is queued or the queue is closed (level-triggered).
  int wait_fd() const { return event_fd_.get(); }

  // Waits for the next event up to `timeout`; nullopt on time-out or end of the queue.
  std::optional<RdpInput> pop_for(std::chrono::milliseconds timeout);

  // Called (on the pushing thread, outside the lock) when a Close event is pushed or the queue
  // closes, so a connection attempt that cannot read the queue can still be cancelled. An
  // empty function removes the hook.
  void set_close_hook(std::function<void()> hook);

 private:
  void update_signal_locked();

  mutable std::mutex mutex_;
  std::deque<RdpInput> items_;
  bool closed_ = false;
  bool signalled_ = false;
  std::function<void()> close_hook_;
  UniqueFd event_fd_;
};

// A sending end. Copies share the queue; when the last sender goes, the queue closes, which the
// session takes as the end of its input ("closed" without a reason).
struct RdpInputChannel;
RdpInputChannel make_rdp_input_channel();

class RdpInputSender {
 public:
  RdpInputSender() = default;
  bool push(RdpInput event) const { return state_ && state_->queue->push(std::move(event)); }
  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  friend RdpInputChannel make_rdp_input_channel();
  struct State {
    explicit State(std::shared_ptr<RdpInputQueue> q) : queue(std::move(q)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { queue->close(); }
    std::shared_ptr<RdpInputQueue> queue;
  };
  std::shared_ptr<State> state_;
};

struct RdpInputChannel {
  RdpInputSender sender;
  std::shared_ptr<RdpInputQueue> receiver;
};
RdpInputChannel make_rdp_input_channel();

}  // namespace pallwyn::rdp
