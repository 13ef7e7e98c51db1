#pragma once
// Runs one task per request item with a bound on how many run at once, and gives the results
// of the tasks that finished in request order. Cancelling the token drops every task not yet
// finished (waiting for a permit or mid-work); they add nothing.
#include <algorithm>
#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/cancellation.hpp"
#include "runtime/join_set.hpp"
#include "runtime/semaphore.hpp"

namespace pallwyn::tools {

namespace detail {

template <class T>
struct Collected {
  std::mutex mutex;
  std::vector<std::pair<std::size_t, T>> items;
};

template <class T, class Work>
asio::awaitable<void> bounded_task(std::size_t index, std::shared_ptr<runtime::Semaphore> permits,
                                   runtime::CancellationToken token,
                                   std::shared_ptr<Collected<T>> out, std::shared_ptr<Work> work) {
  if (token.is_cancelled()) co_return;
  auto permit = co_await permits->acquire();
  if (token.is_cancelled()) co_return;
  std::optional<T> got = co_await (*work)(index);
  // The work has checked the token before it reported the value; dropping it here after a
  // late cancel would leave out a result the caller was already sent.
  if (!got) co_return;
  std::lock_guard lock(out->mutex);
  out->items.emplace_back(index, std::move(*got));
}

}  // namespace detail

// `work(index)` gives the item's result or none; it is called only while it holds a permit,
// and it must check `token` itself before it reports or returns a result (a cancelled
// operation may still hand back a value, such as a connect seen as timed out).
template <class T, class Work>
asio::awaitable<std::vector<T>> run_in_request_order(std::size_t count, std::size_t permits,
                                                     runtime::CancellationToken token, Work work) {
  auto executor = co_await asio::this_coro::executor;
  auto semaphore = std::make_shared<runtime::Semaphore>(permits);
  auto collected = std::make_shared<detail::Collected<T>>();
  auto shared_work = std::make_shared<Work>(std::move(work));
  runtime::JoinSet tasks;
  auto stop = token.on_cancel([&tasks] { tasks.abort_all(); });
  for (std::size_t i = 0; i < count; ++i) {
    tasks.spawn(executor,
                detail::bounded_task<T, Work>(i, semaphore, token, collected, shared_work));
  }
  co_await tasks.join_all();
  stop.reset();
  std::vector<std::pair<std::size_t, T>> items;
  {
    std::lock_guard lock(collected->mutex);
    items = std::move(collected->items);
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> out;
  out.reserve(items.size());
  for (auto& [index, value] : items) out.push_back(std::move(value));
  co_return out;
}

}  // namespace pallwyn::tools
