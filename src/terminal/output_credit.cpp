#include "terminal/output_credit.hpp"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <utility>

namespace pallwyn::terminal {

namespace {
// A wake that races a waiter's sleep is never lost for longer than this.
constexpr std::chrono::milliseconds kRecheck{100};
}  // namespace

OutputCredit::OutputCredit(std::uint64_t window, std::chrono::milliseconds stall_limit)
    : window_(window), stall_limit_(stall_limit) {}

void OutputCredit::sent(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  sent_ += bytes;
}

void OutputCredit::acknowledged(std::uint64_t total) {
  std::vector<std::function<void()>> wake;
  {
    std::lock_guard lock(mutex_);
    if (total <= acknowledged_) return;
    acknowledged_ = std::min(total, sent_);
    stalled_ = false;
    blocked_since_.reset();
    wake.swap(wakers_);
  }
  changed_.notify_all();
  for (auto& w : wake) w();
}

void OutputCredit::close() {
  std::vector<std::function<void()>> wake;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake.swap(wakers_);
  }
  changed_.notify_all();
  for (auto& w : wake) w();
}

bool OutputCredit::has_room() const {
  std::lock_guard lock(mutex_);
  return closed_ || stalled_ || sent_ - acknowledged_ < window_;
}

bool OutputCredit::may_read_locked(Clock::time_point now) {
  if (closed_ || stalled_ || sent_ - acknowledged_ < window_) return true;
  if (!blocked_since_) blocked_since_ = now;
  if (now >= stall_deadline_locked()) {
    stalled_ = true;
    return true;
  }
  return false;
}

asio::awaitable<void> OutputCredit::room() {
  const auto executor = co_await asio::this_coro::executor;
  const auto timer = std::make_shared<asio::steady_timer>(executor);
  for (;;) {
    Clock::time_point until;
    {
      std::lock_guard lock(mutex_);
      const auto now = Clock::now();
      if (may_read_locked(now)) co_return;
      until = std::min(stall_deadline_locked(), now + kRecheck);
      wakers_.push_back([executor, timer] { asio::post(executor, [timer] { timer->cancel(); }); });
    }
    timer->expires_at(until);
    std::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

void OutputCredit::wait_room() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto now = Clock::now();
    if (may_read_locked(now)) return;
    changed_.wait_until(lock, stall_deadline_locked());
  }
}

}  // namespace pallwyn::terminal
