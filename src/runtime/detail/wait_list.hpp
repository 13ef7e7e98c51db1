#pragma once
// Parking place for suspended operations of the runtime primitives.
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <map>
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

// The operations parked on any wait list whose handlers run on one execution context. An
// operation Asio itself parks (a socket read, a timer) is destroyed when its context shuts
// down; one parked on a primitive would outlive it, and a coroutine waiting on a queue it
// holds itself would keep itself alive for ever once its runtime stopped. So the context's
// shutdown destroys these too, while the context's own services still stand.
class ParkedWaiters final : public asio::execution_context::service {
 public:
  using Drop = std::function<void()>;
  struct Registry {
    std::mutex mutex;
    bool shut = false;
    std::uint64_t next = 0;
    std::map<std::uint64_t, Drop> drops;
  };
  // An entry's place, to remove it by once its operation leaves the list.
  struct Entry {
    std::weak_ptr<Registry> registry;
    std::uint64_t id = 0;
    void remove() const {
      if (auto r = registry.lock()) {
        std::lock_guard lock(r->mutex);
        r->drops.erase(id);
      }
    }
  };

  inline static asio::execution_context::id id;

  explicit ParkedWaiters(asio::execution_context& context)
      : asio::execution_context::service(context), registry_(std::make_shared<Registry>()) {}

  // `drop` takes its operation out of its list and destroys it. None once the context has
  // shut down: the operation is parked as it was before there was a registry.
  std::optional<Entry> add(Drop drop) {
    std::lock_guard lock(registry_->mutex);
    if (registry_->shut) return std::nullopt;
    const auto key = registry_->next++;
    registry_->drops.emplace(key, std::move(drop));
    return Entry{registry_, key};
  }

 private:
  void shutdown() override {
    // Destroying an operation may destroy lists (and so entries) of its own: the drops run
    // outside the lock, each finding its operation gone when it went meanwhile.
    std::map<std::uint64_t, Drop> drops;
    {
      std::lock_guard lock(registry_->mutex);
      registry_->shut = true;
      drops.swap(registry_->drops);
    }
    for (auto& [key, drop] : drops) drop();
  }

  std::shared_ptr<Registry> registry_;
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
    asio::execution_context& context =
        asio::query(asio::get_associated_executor(handler), asio::execution::context);
    auto node = std::make_shared<Node>();
    node->handler = Pending(std::forward<Handler>(handler));
    node->entry = asio::use_service<ParkedWaiters>(context).add(
        [list = this->weak_from_this(), weak = std::weak_ptr<Node>(node)] {
          Pending dropped;
          auto owner = list.lock();
          auto n = weak.lock();
          if (!owner || !n) return;
          {
            std::lock_guard lock(owner->mutex);
            if (!n->queued) return;
            owner->nodes_.erase(n->it);
            n->queued = false;
            n->entry.reset();  // the registry has let it go already
            dropped = std::move(n->handler);
          }
        });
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
    node->forget();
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
    std::optional<ParkedWaiters::Entry> entry;  // none once its context has shut down

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node() { forget(); }
    void forget() {
      if (entry) entry->remove();
      entry.reset();
    }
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
        node->forget();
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
