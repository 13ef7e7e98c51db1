#pragma once
// How a terminal's output is cut into messages for the page: output that comes after a quiet
// spell goes at once (the echo of a key, a prompt, a short listing), output that keeps coming
// is joined into one message per kFlushDelay or per kBatchBytes, so a flood costs the page few
// large messages. I/O-free: the readers own the clock, the timer and the source.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pallwyn::terminal {

inline constexpr std::chrono::milliseconds kFlushDelay{12};
inline constexpr std::size_t kBatchBytes = 256 * 1024;

class OutputBatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Send = std::function<void(std::span<const std::uint8_t>)>;

  explicit OutputBatch(Send send) : send_(std::move(send)) {}

  // Appends what was read at `now`; a batch that reaches kBatchBytes goes at once.
  void add(std::span<const std::uint8_t> bytes, Clock::time_point now);
  // The source has nothing more ready: the open batch goes now when nothing was sent within
  // kFlushDelay before it began (no flood), else it waits for deadline(). True while a batch
  // is left open.
  bool settle(Clock::time_point now);
  // Sends the open batch, if any.
  void flush(Clock::time_point now);

  bool open() const { return !buffer_.empty(); }
  std::size_t size() const { return buffer_.size(); }
  // What a read may add without the message growing past kBatchBytes (at least 1).
  std::size_t room() const {
    return buffer_.size() < kBatchBytes ? kBatchBytes - buffer_.size() : 1;
  }
  // When the open batch is due.
  Clock::time_point deadline() const { return started_ + kFlushDelay; }

 private:
  Send send_;
  std::vector<std::uint8_t> buffer_;
  Clock::time_point started_{};
  Clock::time_point last_sent_ = Clock::time_point::min();
};

}  // namespace pallwyn::terminal
