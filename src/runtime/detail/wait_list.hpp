#pragma once
// Parking place for suspended operations of the runtime primitives.
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace pallwyn::runtime::detail {

// A completion handler put aside until its operation finishes. Its executor counts as busy
// meanwhile, and completing it queues the handler on that executor: a waiter never runs inside
// the stack of whoever woke it.
template <class... Args>
class PendingHandler {
 public:
  PendingHandler() = default;

  template <class Handler>
  requires(!std::is_same_v<std::decay_t<Handler>, PendingHandler>) explicit PendingHandler(
      Handler&& handler)
      : fn_(wrap(std::forward<Handler>(handler))) {}

  explicit operator bool() const { return static_cast<bool>(fn_); }

  void complete(Args... args) && {
    auto fn = std::move(fn_);
    fn_ = nullptr;
    fn(std::move(args)...);
  }

 private:
  using Fn = std::move_only_function<void(Args...)>;

  template <class Handler>
  static Fn wrap(Handler handler) {
    auto ex = asio::prefer(asio::get_associated_executor(handler),
                           asio::execution::outstanding_work.tracked);
    return [h = std::move(handler), ex = std::move(ex)](Args... args) mutable {
      asio::post(ex, [h = std::move(h), ... a = std::move(args)]() mutable {
        std::move(h)(std::move(a)...);
      });
    };
  }

  Fn fn_;
};

// Parked operations in arrival order. `mutex` guards the list and whatever state the owning
// primitive keeps next to it (owners derive from this and are held by std::shared_ptr). An
// operation whose cancellation slot fires leaves the list and completes with
// `operation_aborted` and default-constructed values.
template <class... Args>
class WaitList : public std::enable_shared_from_this<WaitList<Args...>> {
 public:
  using Pending = PendingHandler<std::error_code, Args...>;

  mutable std::mutex mutex;

  // With `mutex` held.
  template <class Handler>
  void park(Handler&& handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto node = std::make_shared<Node>();
    node->handler = Pending(std::forward<Handler>(handler));
    nodes_.push_back(node);
    node->it = std::prev(nodes_.end());
    if (slot.is_connected()) {
      slot.template emplace<Canceller>(this->weak_from_this(), std::move(node));
    }
  }

  // With `mutex` held.
  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }

  // With `mutex` held: the oldest parked operation, out of the list.
  std::optional<Pending> take_front() {
    if (nodes_.empty()) return std::nullopt;
    auto node = std::move(nodes_.front());
    nodes_.pop_front();
    node->queued = false;
    return std::move(node->handler);
  }

  // With `mutex` held.
  std::vector<Pending> take_all() {
    std::vector<Pending> out;
    out.reserve(nodes_.size());
    while (auto p = take_front()) out.push_back(std::move(*p));
    return out;
  }

 private:
  struct Node {
    Pending handler;
    typename std::list<std::shared_ptr<Node>>::iterator it;
    bool queued = true;
  };

  // Installed in the waiter's cancellation slot; may outlive both the wait and the list.
  struct Canceller {
    Canceller(std::weak_ptr<WaitList> l, std::shared_ptr<Node> n)
        : list(std::move(l)), node(std::move(n)) {}
    std::weak_ptr<WaitList> list;
    std::shared_ptr<Node> node;

    void operator()(asio::cancellation_type_t type) {
      if (type == asio::cancellation_type::none) return;
      auto owner = list.lock();
      if (!owner) return;
      Pending pending;
      {
        std::lock_guard lock(owner->mutex);
        if (!node->queued) return;  // already woken; the wake-up wins
        owner->nodes_.erase(node->it);
        node->queued = false;
        pending = std::move(node->handler);
      }
      std::move(pending).complete(asio::error::operation_aborted, Args{}...);
    }
  };

  std::list<std::shared_ptr<Node>> nodes_;
};

// The wait list of a primitive that ends with `close()`: after it, every waiter, parked or to
// come, is answered with an empty value (owners keep what is still to be delivered).
template <class Value>
class ClosingWaitList : public WaitList<Value> {
 public:
  bool closed = false;            // guarded by `mutex`
  std::condition_variable ready;  // for OS threads

  // Closes once and wakes every parked waiter with an empty value.
  void close() {
    std::vector<typename WaitList<Value>::Pending> waiters;
    {
      std::lock_guard lock(this->mutex);
      if (closed) return;
      closed = true;
      waiters = this->take_all();
    }
    ready.notify_all();
    for (auto& w : waiters) std::move(w).complete({}, Value{});
  }

  // Answers at once with `take()` when `settled()`, else parks the handler; both are called
  // with `mutex` held.
  template <class Handler, class Settled, class Take>
  void answer_or_park(Handler&& handler, Settled settled, Take take) {
    std::unique_lock lock(this->mutex);
    if (settled()) {
      Value value = take();
      lock.unlock();
      PendingHandler<std::error_code, Value>(std::forward<Handler>(handler))
          .complete({}, std::move(value));
      return;
    }
    this->park(std::forward<Handler>(handler));
  }
};

}  // namespace pallwyn::runtime::detail
