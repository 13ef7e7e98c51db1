#include "runtime/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <cstdio>
#include <latch>
#include <memory>
#include <string>

namespace pallwyn::runtime {

namespace {

constexpr std::size_t kMinWorkers = 2;
constexpr std::size_t kDefaultBlockingThreads = 32;
constexpr std::size_t kWorkersPerSessionLoop = 4;
// Far more than sessions a user keeps open; past it a database call is refused at once.
constexpr std::size_t kMaxDatabaseThreads = 256;
// Cancels and statement kills in flight: each waits on a server at most as long as its connect
// time-out, and a cancel that finds them all busy is skipped (the socket is severed anyway).
constexpr std::size_t kMaxDatabaseStopThreads = 16;
// Assistant requests in flight: far more than agents a user runs at once.
constexpr std::size_t kMaxAiThreads = 32;

std::size_t default_workers() {
  return std::max<std::size_t>(kMinWorkers, std::thread::hardware_concurrency());
}

void name_this_thread(const char* prefix, std::size_t index) {
  // The kernel keeps at most 15 characters.
  std::string name = prefix + std::to_string(index);
  name.resize(std::min<std::size_t>(name.size(), 15));
  pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace

std::string describe_exception(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& err) {
    return err.what();
  } catch (...) {
    return "unknown exception";
  }
}

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads, std::size_t session_loops,
                 std::size_t database_threads, std::size_t ai_threads)
    : worker_count_(workers == 0 ? default_workers() : workers),
      blocking_count_(blocking_threads == 0 ? kDefaultBlockingThreads : blocking_threads),
      work_(asio::make_work_guard(io_)),
      blocking_(blocking_count_),
      database_("pw-db-", database_threads == 0 ? kMaxDatabaseThreads : database_threads),
      database_stop_("pw-db-stop-", kMaxDatabaseStopThreads),
      ai_("pw-ai-", ai_threads == 0 ? kMaxAiThreads : ai_threads) {
  // The pool makes its own threads; name each by keeping all of them busy at once with one
  // naming job each.
  auto named = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(blocking_count_));
  for (std::size_t i = 0; i < blocking_count_; ++i) {
    asio::post(blocking_, [named, i] {
      name_this_thread("pw-block-", i);
      named->arrive_and_wait();
    });
  }
  named->wait();

  workers_.reserve(worker_count_);
  for (std::size_t i = 0; i < worker_count_; ++i) {
    workers_.emplace_back([this, i] { run_worker(i); });
  }

  const std::size_t loops = session_loops != 0
                                ? session_loops
                                : std::max<std::size_t>(1, worker_count_ / kWorkersPerSessionLoop);
  session_loops_.reserve(loops);
  for (std::size_t i = 0; i < loops; ++i) {
    auto& loop = *session_loops_.emplace_back(std::make_unique<SessionLoop>());
    loop.thread = std::thread([this, &loop, i] { run_loop(loop.io, i); });
  }
}

Runtime::~Runtime() { shutdown(); }

asio::any_io_executor Runtime::executor() { return io_.get_executor(); }

asio::thread_pool::executor_type Runtime::blocking_executor() { return blocking_.get_executor(); }

asio::any_io_executor Runtime::session_executor() {
  const auto i = next_loop_.fetch_add(1, std::memory_order_relaxed) % session_loops_.size();
  return session_loops_[i]->io.get_executor();
}

void Runtime::run_worker(std::size_t index) {
  name_this_thread("pw-worker-", index);
  run_loop(io_, index);
}

void Runtime::run_loop(asio::io_context& loop, std::size_t index) {
  if (&loop != &io_) name_this_thread("pw-session-", index);
  for (;;) {
    try {
      loop.run();
      return;
    } catch (...) {
      // A handler threw; keep the thread serving.
      report_failure("handler failed: " + describe_exception(std::current_exception()));
    }
  }
}

void Runtime::spawn(asio::awaitable<void> task) {
  if (stopped_.load()) return;
  asio::co_spawn(io_, std::move(task), [this](std::exception_ptr e) {
    if (e) report_failure("task failed: " + describe_exception(e));
  });
}

void Runtime::set_task_failure_hook(FailureHook hook) {
  std::lock_guard lock(hook_mutex_);
  hook_ = std::move(hook);
}

void Runtime::report_failure(std::string_view what) {
  FailureHook hook;
  {
    std::lock_guard lock(hook_mutex_);
    hook = hook_;
  }
  if (hook) {
    try {
      hook(what);
      return;
    } catch (...) {
    }
  }
  std::fprintf(stderr, "pallwyn: %.*s\n", static_cast<int>(what.size()), what.data());
}

void Runtime::shutdown() {
  std::lock_guard lock(shutdown_mutex_);
  if (stopped_.exchange(true)) return;
  work_.reset();
  io_.stop();
  for (auto& loop : session_loops_) {
    loop->work.reset();
    loop->io.stop();
  }
  blocking_.stop();
  database_.stop();
  database_stop_.stop();
  ai_.stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  for (auto& loop : session_loops_) {
    if (loop->thread.joinable()) loop->thread.join();
  }
  blocking_.join();
  database_.join();
  database_stop_.join();
  ai_.join();
}

}  // namespace pallwyn::runtime
