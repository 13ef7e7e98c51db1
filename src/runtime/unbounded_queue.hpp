#pragma once
// A FIFO channel without a bound: many producers, one or more consumers.
//
// Items come out in the order they went in. An item pushed while a consumer waits goes straight
// to the oldest waiting consumer. Coroutines `co_await pop()`; dedicated OS threads use
// `pop_blocking`. After `close()`, pushes are refused and consumers drain what is left, then get
// nullopt. A waiting `pop()` whose coroutine is cancelled throws `asio::error::operation_aborted`
// and loses no item.
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <optional>

#include "runtime/detail/wait_list.hpp"

namespace pallwyn::runtime {

template <class T>
class UnboundedQueue {
 public:
  UnboundedQueue() : core_(std::make_shared<Core>()) {}
  UnboundedQueue(const UnboundedQueue&) = delete;
  UnboundedQueue& operator=(const UnboundedQueue&) = delete;
  ~UnboundedQueue() { close(); }

  // False once the queue is closed; the item is then dropped.
  bool push(T value) {
    std::unique_lock lock(core_->mutex);
    if (core_->closed) return false;
    if (auto waiter = core_->take_front()) {
      // A waiting consumer means nothing is buffered, so handing over keeps the order.
      lock.unlock();
      std::move(*waiter).complete({}, std::optional<T>(std::move(value)));
      return true;
    }
    core_->items.push_back(std::move(value));
    lock.unlock();
    core_->ready.notify_one();
    return true;
  }

  // The next item; nullopt once the queue is closed and empty.
  asio::awaitable<std::optional<T>> pop() {
    {
      std::lock_guard lock(core_->mutex);
      if (auto item = core_->take_item()) co_return item;
      if (core_->closed) co_return std::nullopt;
    }
    co_return co_await async_pop(asio::use_awaitable);
  }

  // The underlying operation, completing with (error_code, std::optional<T>).
  template <class Token>
  auto async_pop(Token&& token) {
    return asio::async_initiate<Token, void(std::error_code, std::optional<T>)>(
        [core = core_](auto handler) {
          core->answer_or_park(
              std::move(handler), [&] { return !core->items.empty() || core->closed; },
              [&] { return core->take_item(); });
        },
        token);
  }

  std::optional<T> try_pop() {
    std::lock_guard lock(core_->mutex);
    return core_->take_item();
  }

  // For OS threads: waits for an item; nullopt once closed and empty.
  std::optional<T> pop_blocking() {
    std::unique_lock lock(core_->mutex);
    core_->ready.wait(lock, [&] { return !core_->items.empty() || core_->closed; });
    return core_->take_item();
  }

  // As `pop_blocking`, but nullopt also when `limit` passes without an item.
  template <class Rep, class Period>
  std::optional<T> pop_blocking_for(std::chrono::duration<Rep, Period> limit) {
    std::unique_lock lock(core_->mutex);
    core_->ready.wait_for(lock, limit, [&] { return !core_->items.empty() || core_->closed; });
    return core_->take_item();
  }

  void close() { core_->close(); }

  bool closed() const {
    std::lock_guard lock(core_->mutex);
    return core_->closed;
  }

  std::size_t size() const {
    std::lock_guard lock(core_->mutex);
    return core_->items.size();
  }

 private:
  struct Core : detail::ClosingWaitList<std::optional<T>> {
    std::deque<T> items;

    // With `mutex` held.
    std::optional<T> take_item() {
      std::optional<T> item;
      if (!items.empty()) {
        item.emplace(std::move(items.front()));
        items.pop_front();
      }
      return item;
    }
  };

  std::shared_ptr<Core> core_;
};

}  // namespace pallwyn::runtime
