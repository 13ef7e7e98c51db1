#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <atomic>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/async_mutex.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/unbounded_queue.hpp"
#include "test_support.hpp"

namespace pallwyn::runtime {
namespace {

using testing::block_on;
using testing::thread_name;

TEST(Runtime, BlockingWorkRunsOnThePoolAndResumesOnAWorker) {
  Runtime rt(2, 2);
  auto names = block_on(rt.executor(), [&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> seen{thread_name()};
    seen.push_back(co_await rt.run_blocking([] { return thread_name(); }));
    seen.push_back(thread_name());
    co_return seen;
  }());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(names[0].starts_with("pw-worker-")) << names[0];
  EXPECT_TRUE(names[1].starts_with("pw-block-")) << names[1];
  EXPECT_TRUE(names[2].starts_with("pw-worker-")) << names[2];
}

// Blocked blocking calls must leave the workers free: with both workers stuck, no timer fires.
TEST(Runtime, BlockedPoolThreadsDoNotStallTheWorkers) {
  constexpr int kBlockers = 8;
  Runtime rt(2, kBlockers);
  std::promise<void> open_gate;
  std::shared_future<void> gate = open_gate.get_future().share();
  std::latch all_blocking(kBlockers);

  // Coroutines take what they use as parameters: a lambda's captures die with the closure.
  auto blocker = [](Runtime& rt, std::latch& started,
                    std::shared_future<void> gate) -> asio::awaitable<std::string> {
    co_await rt.run_blocking([&] {
      started.count_down();
      gate.wait();
    });
    co_return thread_name();
  };
  std::vector<std::future<std::string>> resumed;
  for (int i = 0; i < kBlockers; ++i) {
    resumed.push_back(
        asio::co_spawn(rt.executor(), blocker(rt, all_blocking, gate), asio::use_future));
  }
  all_blocking.wait();

  auto timer_fired = asio::co_spawn(
      rt.executor(),
      []() -> asio::awaitable<void> {
        co_await testing::sleep_for(std::chrono::milliseconds(1));
      }(),
      asio::use_future);
  testing::wait_or_die(timer_fired, "timer beside blocked pool threads");

  open_gate.set_value();
  for (auto& r : resumed) {
    auto name = testing::wait_or_die(r, "blocking task");
    EXPECT_TRUE(name.starts_with("pw-worker-")) << name;
  }
}

struct NoDefault {
  explicit NoDefault(int v) : value(v) {}
  int value;
};

TEST(Runtime, BlockingResultsAndErrorsComeBack) {
  Runtime rt(2, 2);
  auto ex = rt.executor();

  auto moved = block_on(ex, rt.run_blocking([] { return std::make_unique<int>(41); }));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(*moved, 41);

  auto no_default = [](Runtime& rt) -> asio::awaitable<int> {
    co_return (co_await rt.run_blocking([] { return NoDefault(7); })).value;
  };
  EXPECT_EQ(block_on(ex, no_default(rt)), 7);

  std::atomic<bool> ran{false};
  block_on(ex, rt.run_blocking([&] { ran = true; }));
  EXPECT_TRUE(ran);

  EXPECT_THROW(block_on(ex, rt.run_blocking([]() -> int { throw std::runtime_error("x"); })),
               std::runtime_error);
  EXPECT_THROW(block_on(ex, rt.run_blocking([] { throw std::logic_error("y"); })),
               std::logic_error);
}

TEST(Runtime, FailingTaskIsReportedAndTheRuntimeGoesOn) {
  Runtime rt(2, 1);
  auto reports = std::make_shared<UnboundedQueue<std::string>>();
  rt.set_task_failure_hook([reports](std::string_view what) { reports->push(std::string(what)); });

  // Spawned from a thread that is not the runtime's, as the GUI thread does.
  std::thread([&] {
    rt.spawn([]() -> asio::awaitable<void> {
      co_await testing::yield();
      throw std::runtime_error("boom in task");
    }());
  }).join();

  auto report = reports->pop_blocking_for(testing::kHangGuard);
  ASSERT_TRUE(report);
  EXPECT_NE(report->find("boom in task"), std::string::npos) << *report;

  std::promise<void> later;
  rt.spawn([](std::promise<void>& p) -> asio::awaitable<void> {
    p.set_value();
    co_return;
  }(later));
  auto f = later.get_future();
  testing::wait_or_die(f, "task after a failure");
  EXPECT_EQ(reports->size(), 0u);
}

TEST(Runtime, ShutdownTwiceAndSpawnAfterwardsAreHarmless) {
  Runtime rt(2, 1);
  std::atomic<bool> ran{false};
  rt.shutdown();
  rt.shutdown();
  rt.spawn([](std::atomic<bool>& flag) -> asio::awaitable<void> {
    flag = true;
    co_return;
  }(ran));
  EXPECT_FALSE(ran);
}

// A session loop is one thread of its own: everything posted to one runs there, never on a
// worker, and loops are handed out in turn. Shutdown stops a loop with a task still waiting.
// Coroutines that wait on a primitive only they hold, having said so just before.
using Parked = std::shared_ptr<std::promise<void>>;

asio::awaitable<void> pop_own(std::shared_ptr<UnboundedQueue<int>> queue, Parked parked) {
  parked->set_value();
  (void)co_await queue->pop();
}

asio::awaitable<void> wait_own(std::shared_ptr<OneShot<int>> shot, Parked parked) {
  parked->set_value();
  (void)co_await shot->wait();
}

asio::awaitable<void> lock_own_twice(std::shared_ptr<AsyncMutex> mutex, Parked parked) {
  auto held = co_await mutex->lock();
  parked->set_value();
  (void)co_await mutex->lock();
}

asio::awaitable<void> acquire_own(std::shared_ptr<Semaphore> semaphore, Parked parked) {
  parked->set_value();
  (void)co_await semaphore->acquire();
}

// Such a coroutine holds itself through the primitive's waiters; a stopped runtime destroyed
// must destroy it, as it does a coroutine waiting on a socket or a timer.
TEST(Runtime, ADestroyedRuntimeDestroysCoroutinesWaitingOnThePrimitives) {
  struct Row {
    const char* name;
    std::function<std::weak_ptr<void>(Runtime&, Parked)> start;
  };
  const std::vector<Row> rows = {
      {"queue",
       [](Runtime& rt, Parked p) {
         auto q = std::make_shared<UnboundedQueue<int>>();
         rt.spawn(pop_own(q, std::move(p)));
         return std::weak_ptr<void>(q);
       }},
      {"queue on a session loop",
       [](Runtime& rt, Parked p) {
         auto q = std::make_shared<UnboundedQueue<int>>();
         asio::co_spawn(rt.session_executor(), pop_own(q, std::move(p)), asio::detached);
         return std::weak_ptr<void>(q);
       }},
      {"one-shot",
       [](Runtime& rt, Parked p) {
         auto shot = std::make_shared<OneShot<int>>();
         rt.spawn(wait_own(shot, std::move(p)));
         return std::weak_ptr<void>(shot);
       }},
      {"mutex it holds itself",
       [](Runtime& rt, Parked p) {
         auto m = std::make_shared<AsyncMutex>();
         rt.spawn(lock_own_twice(m, std::move(p)));
         return std::weak_ptr<void>(m);
       }},
      {"semaphore without permits",
       [](Runtime& rt, Parked p) {
         auto s = std::make_shared<Semaphore>(0);
         rt.spawn(acquire_own(s, std::move(p)));
         return std::weak_ptr<void>(s);
       }},
  };
  for (const auto& row : rows) {
    std::weak_ptr<void> watched;
    {
      Runtime rt(2, 1);
      auto parked = std::make_shared<std::promise<void>>();
      auto said = parked->get_future();
      watched = row.start(rt, parked);
      // Said on the thread that then parks, within one handler: a stop waits for it.
      said.wait();
      rt.shutdown();
    }
    EXPECT_TRUE(watched.expired()) << row.name;
  }
}

TEST(Runtime, SessionLoopsAreSingleThreadsOfTheirOwnHandedOutInTurn) {
  auto rt = std::make_unique<Runtime>(4, 2, 2);
  EXPECT_EQ(rt->session_loop_count(), 2u);
  const auto first = rt->session_executor();
  const auto second = rt->session_executor();
  EXPECT_NE(first, second);
  EXPECT_EQ(rt->session_executor(), first);

  auto names_on = [](asio::any_io_executor ex) {
    return block_on(ex, []() -> asio::awaitable<std::vector<std::string>> {
      std::vector<std::string> seen;
      for (int i = 0; i < 20; ++i) {
        seen.push_back(thread_name());
        co_await testing::yield();
      }
      co_return seen;
    }());
  };
  const auto on_first = names_on(first);
  const auto on_second = names_on(second);
  for (const auto* names : {&on_first, &on_second}) {
    ASSERT_FALSE(names->empty());
    EXPECT_TRUE(names->front().starts_with("pw-session-")) << names->front();
    for (const auto& n : *names) EXPECT_EQ(n, names->front());
  }
  EXPECT_NE(on_first.front(), on_second.front());

  // The default: one loop per four workers, at least one.
  EXPECT_EQ(Runtime(8, 1).session_loop_count(), 2u);
  EXPECT_EQ(Runtime(1, 1).session_loop_count(), 1u);

  asio::co_spawn(
      first, []() -> asio::awaitable<void> { co_await testing::sleep_for(std::chrono::hours(1)); },
      asio::detached);
  rt.reset();
}

}  // namespace
}  // namespace pallwyn::runtime
