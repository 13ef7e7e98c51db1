#pragma once
// Cancellation tokens: cheap copyable handles to one shared flag.
//
// Cancelling a token cancels its children (and theirs), never its parent. Callbacks registered
// with `on_cancel` run once, on the thread that calls `cancel()`, or at once inside `on_cancel`
// when the token is already cancelled. Destroying a Registration removes its callback; if that
// callback is running on another thread at the time, the destructor waits for it to finish.
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <stop_token>

#include "runtime/detail/wait_list.hpp"

namespace pallwyn::runtime {

class CancellationToken {
 public:
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&& other) noexcept {
      reset();
      token_ = std::move(other.token_);
      callback_ = std::move(other.callback_);
      return *this;
    }
    ~Registration() { reset(); }

    void reset() {
      callback_.reset();
      token_.reset();
    }

   private:
    friend class CancellationToken;
    using Callback = std::stop_callback<std::function<void()>>;
    Registration(std::shared_ptr<const void> token, std::unique_ptr<Callback> cb)
        : token_(std::move(token)), callback_(std::move(cb)) {}
    // Keeps the token's links to its parents alive while the callback may still be wanted.
    std::shared_ptr<const void> token_;
    std::unique_ptr<Callback> callback_;
  };

  // A new token, not cancelled, without a parent.
  CancellationToken();

  void cancel() const;
  bool is_cancelled() const;
  // A token cancelled together with this one (and on its own).
  CancellationToken child() const;
  // Resumes once the token is cancelled. If the awaiting coroutine is cancelled first, throws
  // `asio::error::operation_aborted`.
  asio::awaitable<void> cancelled() const;
  [[nodiscard]] Registration on_cancel(std::function<void()> callback) const;

  // The underlying operation, completing with (error_code).
  template <class Token>
  auto async_wait_cancelled(Token&& token) const;

 private:
  struct State;
  explicit CancellationToken(std::shared_ptr<State> state) : state_(std::move(state)) {}

  struct Waiters : detail::WaitList<> {};
  std::shared_ptr<Waiters> waiters() const;
  bool stop_requested() const;

  std::shared_ptr<State> state_;
};

template <class Token>
auto CancellationToken::async_wait_cancelled(Token&& token) const {
  return asio::async_initiate<Token, void(std::error_code)>(
      [waiters = waiters(), this_token = *this](auto handler) {
        std::unique_lock lock(waiters->mutex);
        // The waking callback takes the same lock after the flag is raised, so a waiter parked
        // here with the flag still down is always seen by it.
        if (this_token.stop_requested()) {
          lock.unlock();
          detail::PendingHandler<std::error_code>(std::move(handler)).complete({});
          return;
        }
        waiters->park(std::move(handler));
      },
      token);
}

}  // namespace pallwyn::runtime
