#pragma once
// Bounding an awaitable operation in time.
//
// The operation runs on a strand of the caller's executor, racing a timer. When the timer wins,
// the operation is cancelled through its cancellation slot and `with_timeout` waits until it has
// actually ended, so it never outlives the caller's frame. A result that arrives together with
// the time-out is kept, not thrown away. Cancelling the caller cancels the operation too.
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "runtime/detail/wait_list.hpp"

namespace pallwyn::runtime {

namespace detail {

template <class T>
struct TimeoutRace {
  explicit TimeoutRace(const asio::strand<asio::any_io_executor>& s) : strand(s), timer(s) {}

  // Everything below is touched on `strand` only, until `outer` has been completed.
  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  asio::cancellation_signal cancel_inner;
  bool started = false;
  bool done = false;
  bool timed_out = false;
  asio::cancellation_type_t cancel_requested = asio::cancellation_type::none;
  std::exception_ptr error;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  PendingHandler<std::error_code> outer;
};

template <class T>
asio::awaitable<void> store_result(std::shared_ptr<TimeoutRace<T>> race, asio::awaitable<T> op) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(op);
    race->value = true;
  } else {
    race->value.emplace(co_await std::move(op));
  }
}

// Forwards a cancellation of the waiting caller to the operation, on the strand.
template <class T>
struct OuterCanceller {
  explicit OuterCanceller(std::weak_ptr<TimeoutRace<T>> r) : race(std::move(r)) {}
  std::weak_ptr<TimeoutRace<T>> race;
  void operator()(asio::cancellation_type_t type) {
    if (type == asio::cancellation_type::none) return;
    auto r = race.lock();
    if (!r) return;
    asio::dispatch(r->strand, [r, type] {
      r->cancel_requested = type;
      if (r->started && !r->done) r->cancel_inner.emit(type);
    });
  }
};

template <class T>
asio::awaitable<void> run_race(std::shared_ptr<TimeoutRace<T>> race, asio::awaitable<T> op,
                               std::chrono::steady_clock::duration limit) {
  auto launch = [race, limit](auto handler, asio::awaitable<T> inner) {
    // The slot is taken before anything can complete the caller, which clears it on resumption.
    auto slot = asio::get_associated_cancellation_slot(handler);
    race->outer = PendingHandler<std::error_code>(std::move(handler));
    if (slot.is_connected()) slot.template emplace<OuterCanceller<T>>(race);
    asio::dispatch(race->strand, [race, limit, inner = std::move(inner)]() mutable {
      race->timer.expires_after(limit);
      race->timer.async_wait([race](std::error_code ec) {
        if (ec || race->done) return;
        race->timed_out = true;
        race->cancel_inner.emit(asio::cancellation_type::terminal);
      });
      race->started = true;
      asio::co_spawn(
          race->strand, store_result<T>(race, std::move(inner)),
          asio::bind_cancellation_slot(race->cancel_inner.slot(), [race](std::exception_ptr e) {
            race->done = true;
            race->error = e;
            race->timer.cancel();
            std::move(race->outer).complete({});
          }));
      // A cancellation of the caller that came before the start.
      if (race->cancel_requested != asio::cancellation_type::none && !race->done) {
        race->cancel_inner.emit(race->cancel_requested);
      }
    });
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(
      std::move(launch), asio::use_awaitable, std::move(op));
}

template <class T>
asio::awaitable<std::shared_ptr<TimeoutRace<T>>> race_timer(
    asio::awaitable<T> op, std::chrono::steady_clock::duration limit) {
  auto ex = co_await asio::this_coro::executor;
  auto race = std::make_shared<TimeoutRace<T>>(asio::make_strand(ex));
  co_await run_race<T>(race, std::move(op), limit);
  co_return race;
}

}  // namespace detail

// The operation's result, or nullopt when `limit` passed first. An exception of the operation
// is rethrown unless the time-out had already cancelled it.
template <class T>
asio::awaitable<std::optional<T>> with_timeout(asio::awaitable<T> op,
                                               std::chrono::steady_clock::duration limit) {
  auto race = co_await detail::race_timer<T>(std::move(op), limit);
  if (race->value) co_return std::move(race->value);
  if (race->error && !race->timed_out) std::rethrow_exception(race->error);
  co_return std::nullopt;
}

// True when the operation finished within `limit`.
asio::awaitable<bool> with_timeout(asio::awaitable<void> op,
                                   std::chrono::steady_clock::duration limit);

}  // namespace pallwyn::runtime
