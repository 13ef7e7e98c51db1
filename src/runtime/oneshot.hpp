#pragma once
// A single value handed from one side to a waiter, shared through std::shared_ptr.
//
// The first `set` wins. The value is delivered once: to the waiter that was waiting, or to the
// next `wait`; waits after that, waits after `close()` and waits that time out yield nullopt. A
// value set before `close()` is still delivered. A value that arrives as a wait times out is not
// lost: it stays for the next wait.
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/detail/wait_list.hpp"
#include "runtime/timeout.hpp"

namespace pallwyn::runtime {

template <class T>
class OneShot {
 public:
  OneShot() : core_(std::make_shared<Core>()) {}
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;
  ~OneShot() { close(); }

  // False when a value was already set or the channel is closed.
  bool set(T value) {
    std::vector<typename Core::Pending> others;
    std::optional<typename Core::Pending> receiver;
    {
      std::lock_guard lock(core_->mutex);
      if (core_->value || core_->taken || core_->closed) return false;
      receiver = core_->take_front();
      if (receiver) {
        core_->taken = true;
        others = core_->take_all();  // the value is spoken for; they would wait forever
      } else {
        core_->value.emplace(std::move(value));
      }
    }
    core_->ready.notify_all();
    if (receiver) std::move(*receiver).complete({}, std::optional<T>(std::move(value)));
    for (auto& w : others) std::move(w).complete({}, std::nullopt);
    return true;
  }

  // Waits for the value without a time limit.
  asio::awaitable<std::optional<T>> wait() {
    if (auto now = poll()) co_return std::move(*now);
    co_return co_await async_wait(asio::use_awaitable);
  }

  asio::awaitable<std::optional<T>> wait(std::chrono::milliseconds timeout) {
    if (auto now = poll()) co_return std::move(*now);
    auto got = co_await with_timeout(async_wait(asio::use_awaitable), timeout);
    if (!got) co_return std::nullopt;
    co_return std::move(*got);
  }

  // For OS threads.
  std::optional<T> wait_blocking(std::chrono::milliseconds timeout) {
    std::unique_lock lock(core_->mutex);
    core_->ready.wait_for(lock, timeout,
                          [&] { return core_->value || core_->taken || core_->closed; });
    return core_->take();
  }

  void close() { core_->close(); }

  // The underlying operation, completing with (error_code, std::optional<T>).
  template <class Token>
  auto async_wait(Token&& token) {
    return asio::async_initiate<Token, void(std::error_code, std::optional<T>)>(
        [core = core_](auto handler) {
          core->answer_or_park(
              std::move(handler), [&] { return core->value || core->taken || core->closed; },
              [&] { return core->take(); });
        },
        token);
  }

 private:
  struct Core : detail::ClosingWaitList<std::optional<T>> {
    std::optional<T> value;
    bool taken = false;

    // With `mutex` held.
    std::optional<T> take() {
      if (!value) return std::nullopt;
      taken = true;
      return std::exchange(value, std::nullopt);
    }
  };

  // Settled already: the value or nullopt. Still open and empty: nothing.
  std::optional<std::optional<T>> poll() {
    std::lock_guard lock(core_->mutex);
    if (core_->value || core_->taken || core_->closed) {
      return std::optional<std::optional<T>>(std::in_place, core_->take());
    }
    return std::nullopt;
  }

  std::shared_ptr<Core> core_;
};

}  // namespace pallwyn::runtime
