#pragma once
// Helpers for the runtime suites.
#include <pthread.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

namespace pallwyn::runtime::testing {

// A wait this long means a lost wake-up, not a slow machine; stop rather than hang the suite.
inline constexpr std::chrono::seconds kHangGuard{30};

template <class T>
T wait_or_die(std::future<T>& f, const char* what) {
  if (f.wait_for(kHangGuard) != std::future_status::ready) {
    std::fprintf(stderr, "hang: %s did not finish\n", what);
    std::abort();
  }
  return f.get();
}

// Runs `task` on `ex` and waits for it from the calling thread.
template <class T>
T block_on(asio::any_io_executor ex, asio::awaitable<T> task) {
  auto f = asio::co_spawn(ex, std::move(task), asio::use_future);
  return wait_or_die(f, "task");
}

inline std::string thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Lets other work run before going on, possibly on another worker thread.
inline asio::awaitable<void> yield() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

inline asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace pallwyn::runtime::testing
