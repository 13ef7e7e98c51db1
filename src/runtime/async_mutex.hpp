#pragma once
// A mutex that may be held across awaits.
//
// The lock passes straight from its holder to the oldest waiter (no barging: `try_lock` fails
// while anyone waits), and that waiter resumes on its own executor. A waiting `lock()` whose
// coroutine is cancelled throws `asio::error::operation_aborted` like any asio operation.
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <optional>

#include "runtime/detail/wait_list.hpp"

namespace pallwyn::runtime {

namespace detail {
struct MutexCore;
}

class AsyncMutex {
 public:
  // Ownership of the lock; unlocks when destroyed. An empty guard owns nothing.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard();

    void unlock();
    explicit operator bool() const { return core_ != nullptr; }

   private:
    friend class AsyncMutex;
    friend struct detail::MutexCore;
    explicit Guard(std::shared_ptr<detail::MutexCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::MutexCore> core_;
  };

  AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;
  ~AsyncMutex();

  asio::awaitable<Guard> lock();
  std::optional<Guard> try_lock();

  // The underlying operation, completing with (error_code, Guard), for other completion tokens.
  template <class Token>
  auto async_lock(Token&& token);

 private:
  std::shared_ptr<detail::MutexCore> core_;
};

namespace detail {

struct MutexCore : WaitList<AsyncMutex::Guard> {
  bool locked = false;

  // Hands the lock to the oldest waiter, or frees it.
  void release();
  static AsyncMutex::Guard make_guard(std::shared_ptr<MutexCore> core) {
    return AsyncMutex::Guard(std::move(core));
  }
};

}  // namespace detail

template <class Token>
auto AsyncMutex::async_lock(Token&& token) {
  return asio::async_initiate<Token, void(std::error_code, Guard)>(
      [core = core_](auto handler) {
        std::unique_lock lock(core->mutex);
        if (!core->locked && core->empty()) {
          core->locked = true;
          lock.unlock();
          detail::PendingHandler<std::error_code, Guard>(std::move(handler))
              .complete({}, detail::MutexCore::make_guard(core));
          return;
        }
        core->park(std::move(handler));
      },
      token);
}

}  // namespace pallwyn::runtime
