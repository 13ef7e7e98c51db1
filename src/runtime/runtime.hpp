#pragma once
// The shared asynchronous runtime: one io_context run by a set of worker threads, a few
// single-threaded loops for network sessions, and a separate pool of threads for blocking
// calls.
//
// Usable from any thread, the GUI thread included. Worker threads are named "pw-worker-N",
// session loops "pw-session-N" and blocking threads "pw-block-N". The stored waiters of
// runtime primitives refer to their executors, so primitives with pending waiters must be
// gone before their Runtime.
#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/wiping.hpp"
#include "runtime/detail/wait_list.hpp"
#include "runtime/elastic_pool.hpp"

namespace pallwyn::runtime {

namespace detail {
template <class PoolExecutor, class Job>
void post_job(PoolExecutor pool, Job job) {
  asio::post(pool, std::move(job));
}
template <class Job>
void post_job(ElasticPool* pool, Job job) {
  pool->post(std::move(job));
}

// Runs `f` on this thread, keeping its value or its exception; a job that derived a key from a
// password, or handed one to a library, leaves its copies in the frames below, scrubbed here.
template <class R, class F>
std::pair<std::exception_ptr, std::optional<R>> invoke_then_scrub(F&& f) {
  std::exception_ptr error;
  std::optional<R> value;
  try {
    value.emplace(std::invoke(std::forward<F>(f)));
  } catch (...) {
    error = std::current_exception();
  }
  scrub_stack_if_secret_handled();
  return {error, std::move(value)};
}
}  // namespace detail

// Runs `fn` on `pool` (an executor, or an ElasticPool*) and resumes the awaiting coroutine on its
// own executor with fn's result (or its exception). Not cancellable: a blocking call cannot be
// interrupted.
//
// GCC 12 destroys twice a lambda with non-trivially destructible captures that is written as a
// temporary inside a co_await expression. Capture by reference (the caller stays suspended
// while fn runs) or name the lambda first and move it in.
template <class PoolExecutor, class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(PoolExecutor pool, F fn) {
  using R = std::invoke_result_t<F>;
  static_assert(!std::is_reference_v<R>, "return a value, not a reference");
  if constexpr (std::is_void_v<R>) {
    // Named, not a temporary inside the co_await: GCC 12 destroys such closures twice.
    auto initiation = [pool](auto handler, F f) {
      detail::post_job(pool, [done = detail::PendingHandler<std::exception_ptr>(std::move(handler)),
                              f = std::move(f)]() mutable {
        std::exception_ptr error;
        try {
          std::invoke(std::move(f));
        } catch (...) {
          error = std::current_exception();
        }
        // A job that derived a key from a password, or handed one to a library, left its
        // copies in the frames below this one.
        scrub_stack_if_secret_handled();
        std::move(done).complete(error);
      });
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
        std::move(initiation), asio::use_awaitable, std::move(fn));
  } else {
    auto initiation = [pool](auto handler, F f) {
      detail::post_job(
          pool,
          [done = detail::PendingHandler<std::exception_ptr, std::optional<R>>(std::move(handler)),
           f = std::move(f)]() mutable {
            auto [error, value] = detail::invoke_then_scrub<R>(std::move(f));
            std::move(done).complete(error, std::move(value));
          });
    };
    auto result = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                void(std::exception_ptr, std::optional<R>)>(
        std::move(initiation), asio::use_awaitable, std::move(fn));
    co_return std::move(*result);
  }
}

// A lane that had no thread free for a call: every one is held by calls still waiting on their
// peers. The call did not run.
struct LaneFull {
  bool operator==(const LaneFull&) const = default;
};

template <class R>
using LaneResult = std::expected<R, LaneFull>;

// As run_blocking on an ElasticPool, but a pool whose every thread is busy refuses the call at
// once (LaneFull) instead of queueing it behind the calls that hold the pool.
template <class F>
asio::awaitable<LaneResult<std::invoke_result_t<F>>> run_in_lane(ElasticPool* lane, F fn) {
  using R = std::invoke_result_t<F>;
  static_assert(!std::is_void_v<R> && !std::is_reference_v<R>, "return a value");
  // Named, not a temporary inside the co_await: GCC 12 destroys such closures twice.
  auto initiation = [lane](auto handler, F f) {
    auto refused = std::make_shared<bool>(false);
    ElasticPool::Job job =
        [done =
             detail::PendingHandler<std::exception_ptr, std::optional<R>, bool>(std::move(handler)),
         f = std::move(f), refused]() mutable {
          if (*refused) {
            std::move(done).complete(nullptr, std::nullopt, false);
            return;
          }
          auto [error, value] = detail::invoke_then_scrub<R>(std::move(f));
          std::move(done).complete(error, std::move(value), true);
        };
    if (lane->try_post(job)) return;
    // Answered here, on the caller's thread; the answer still resumes it through its executor.
    *refused = true;
    job();
  };
  auto result = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                              void(std::exception_ptr, std::optional<R>, bool)>(
      std::move(initiation), asio::use_awaitable, std::move(fn));
  if (!std::get<1>(result)) co_return std::unexpected(LaneFull{});
  co_return std::move(*std::get<0>(result));
}

class Runtime {
 public:
  using FailureHook = std::function<void(std::string_view)>;

  // `workers` 0: max(2, hardware threads). `blocking_threads` 0: a default sized for
  // concurrent look-ups, disk walks and system programs. `session_loops` 0: one per four
  // workers, at least one. `database_threads` and `ai_threads` 0: the lanes' default caps.
  explicit Runtime(std::size_t workers = 0, std::size_t blocking_threads = 0,
                   std::size_t session_loops = 0, std::size_t database_threads = 0,
                   std::size_t ai_threads = 0);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  asio::any_io_executor executor();
  // One of the session loops, taken in turn. A session whose socket, library calls and
  // readers all run on one loop handles each arrival on the thread that saw it: on the shared
  // workers every packet would wake a second thread to take over the polling.
  asio::any_io_executor session_executor();
  std::size_t session_loop_count() const { return session_loops_.size(); }
  asio::thread_pool::executor_type blocking_executor();
  std::size_t worker_count() const { return worker_count_; }
  std::size_t blocking_thread_count() const { return blocking_count_; }

  // Starts a detached task. An exception escaping it is reported to the failure hook (stderr
  // when none is set); the process goes on. Ignored after shutdown.
  void spawn(asio::awaitable<void> task);
  void set_task_failure_hook(FailureHook hook);

  template <class F>
  asio::awaitable<std::invoke_result_t<F>> run_blocking(F fn) {
    return runtime::run_blocking(blocking_executor(), std::move(fn));
  }

  // Database drivers' calls, which may wait on a silent server until a cancel severs their
  // socket: threads of their own ("pw-db-N"), so that no number of stalled sessions takes the
  // blocking pool from the rest of the program. Full, it refuses the call (LaneFull).
  ElasticPool& database_pool() { return database_; }
  template <class F>
  asio::awaitable<LaneResult<std::invoke_result_t<F>>> run_database(F fn) {
    return runtime::run_in_lane(&database_, std::move(fn));
  }
  // What ends a database call: the driver's cancel and the statement stopped over a second
  // connection ("pw-db-stop-N"). Apart from the calls it ends, which may hold every database
  // thread; a cancel that finds it full is skipped, and the socket is severed anyway.
  ElasticPool& database_stop_pool() { return database_stop_; }

  // AI provider requests, each waiting on a provider that may answer slowly ("pw-ai-N").
  template <class F>
  asio::awaitable<LaneResult<std::invoke_result_t<F>>> run_ai(F fn) {
    return runtime::run_in_lane(&ai_, std::move(fn));
  }

  // Stops the workers, the session loops, the blocking pool and the lanes' threads and joins
  // them; tasks not finished are dropped (lane jobs already queued still run).
  // Idempotent; must not be called from one of this runtime's threads.
  void shutdown();

 private:
  void run_worker(std::size_t index);
  void run_loop(asio::io_context& loop, std::size_t index);
  void report_failure(std::string_view what);

  std::size_t worker_count_;
  std::size_t blocking_count_;
  std::mutex hook_mutex_;
  FailureHook hook_;
  std::atomic<bool> stopped_{false};
  std::mutex shutdown_mutex_;
  struct SessionLoop {
    SessionLoop() : io(1), work(asio::make_work_guard(io)) {}
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread thread;
  };
  // Declared before the workers' context so they outlive it: a task dropped there may still
  // post its session's clean-up to a loop.
  std::vector<std::unique_ptr<SessionLoop>> session_loops_;
  std::atomic<std::size_t> next_loop_{0};
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool blocking_;
  ElasticPool database_;
  ElasticPool database_stop_;
  ElasticPool ai_;
  std::vector<std::thread> workers_;
};

// Text for a caught exception, for logs.
std::string describe_exception(const std::exception_ptr& e);

}  // namespace pallwyn::runtime
