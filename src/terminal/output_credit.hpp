#pragma once
// How far a terminal's output may run ahead of the page. The page acknowledges what its
// emulator has parsed; while more than a window is unacknowledged, the session's reader takes
// nothing more from its source, so a flood (a huge `cat`) waits in the server's or the pty's
// own buffers instead of piling up in this process and the web process.
#include <asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace pallwyn::terminal {

class OutputCredit {
 public:
  static constexpr std::uint64_t kWindow = std::uint64_t(8) << 20;
  // A page that stops acknowledging (reloaded, gone) must not hold a session forever: after
  // this long without an acknowledgement the window no longer applies until the next one.
  static constexpr std::chrono::milliseconds kStallLimit{10'000};

  explicit OutputCredit(std::uint64_t window = kWindow,
                        std::chrono::milliseconds stall_limit = kStallLimit);
  OutputCredit(const OutputCredit&) = delete;
  OutputCredit& operator=(const OutputCredit&) = delete;

  // Output handed to the page (any thread).
  void sent(std::size_t bytes);
  // The page's running total of output its emulator has taken; an older, smaller total is
  // ignored. Wakes a waiting reader.
  void acknowledged(std::uint64_t total);
  // The session ends: waits return at once from now on.
  void close();

  bool has_room() const;
  // Until there is room, the credit is closed, or the page has stalled. Async readers.
  asio::awaitable<void> room();
  // The same for reader threads.
  void wait_room();

 private:
  using Clock = std::chrono::steady_clock;
  // Whether a reader may go on; notes when waiting began and gives up on a stalled page.
  bool may_read_locked(Clock::time_point now);
  Clock::time_point stall_deadline_locked() const { return *blocked_since_ + stall_limit_; }

  const std::uint64_t window_;
  const std::chrono::milliseconds stall_limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t sent_ = 0;
  std::uint64_t acknowledged_ = 0;
  bool closed_ = false;
  bool stalled_ = false;
  std::optional<Clock::time_point> blocked_since_;
  std::vector<std::function<void()>> wakers_;  // async waiters, called once on a change
};

}  // namespace pallwyn::terminal
