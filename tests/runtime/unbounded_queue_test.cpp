#include "runtime/unbounded_queue.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"
#include "test_support.hpp"

namespace pallwyn::runtime {
namespace {

using namespace std::chrono_literals;

struct Item {
  int producer;
  int seq;
};
using Queue = UnboundedQueue<Item>;

asio::awaitable<void> produce_async(Queue& q, int producer, int count) {
  for (int seq = 0; seq < count; ++seq) {
    q.push({producer, seq});
    if (seq % 64 == 0) co_await testing::yield();
  }
}

void produce_on_thread(Queue& q, int producer, int count) {
  for (int seq = 0; seq < count; ++seq) q.push({producer, seq});
}

using Received = std::vector<Item>;

asio::awaitable<Received> consume_async(Queue& q) {
  Received got;
  while (auto item = co_await q.pop()) got.push_back(*item);
  co_return got;
}

Received consume_blocking(Queue& q) {
  Received got;
  while (auto item = q.pop_blocking()) got.push_back(*item);
  return got;
}

// Half the producers are OS threads, half coroutines; the queue is closed once all are done.
void run_producers(Runtime& rt, Queue& q, int producers, int per_producer) {
  std::vector<std::thread> threads;
  std::vector<std::future<void>> tasks;
  for (int p = 0; p < producers; ++p) {
    if (p % 2 == 0) {
      threads.emplace_back(produce_on_thread, std::ref(q), p, per_producer);
    } else {
      tasks.push_back(
          asio::co_spawn(rt.executor(), produce_async(q, p, per_producer), asio::use_future));
    }
  }
  for (auto& t : threads) t.join();
  for (auto& t : tasks) testing::wait_or_die(t, "producer");
  q.close();
}

TEST(UnboundedQueue, SingleConsumerSeesEveryProducersItemsInOrder) {
  constexpr int kProducers = 8;
  constexpr int kPerProducer = 2000;
  Runtime rt(4, 1);
  Queue q;
  auto consumer = asio::co_spawn(rt.executor(), consume_async(q), asio::use_future);
  run_producers(rt, q, kProducers, kPerProducer);

  auto got = testing::wait_or_die(consumer, "consumer");
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kProducers * kPerProducer));
  std::vector<int> next(kProducers, 0);
  for (const auto& item : got) {
    ASSERT_EQ(item.seq, next[item.producer]) << "producer " << item.producer;
    ++next[item.producer];
  }
}

TEST(UnboundedQueue, ManyConsumersGetEachItemOnceAndInProducerOrder) {
  constexpr int kProducers = 6;
  constexpr int kPerProducer = 3000;
  Runtime rt(4, 1);
  Queue q;
  std::vector<std::future<Received>> async_consumers;
  for (int c = 0; c < 4; ++c) {
    async_consumers.push_back(asio::co_spawn(rt.executor(), consume_async(q), asio::use_future));
  }
  std::vector<std::future<Received>> thread_consumers;
  for (int c = 0; c < 2; ++c) {
    thread_consumers.push_back(std::async(std::launch::async, consume_blocking, std::ref(q)));
  }
  run_producers(rt, q, kProducers, kPerProducer);

  std::vector<Received> all;
  for (auto& c : async_consumers) all.push_back(testing::wait_or_die(c, "async consumer"));
  for (auto& c : thread_consumers) all.push_back(testing::wait_or_die(c, "thread consumer"));

  std::set<std::pair<int, int>> seen;
  for (const auto& got : all) {
    std::map<int, int> last;
    for (const auto& item : got) {
      auto [it, fresh] = last.try_emplace(item.producer, item.seq);
      if (!fresh) {
        EXPECT_LT(it->second, item.seq) << "reordered items of producer " << item.producer;
        it->second = item.seq;
      }
      EXPECT_TRUE(seen.emplace(item.producer, item.seq).second) << "delivered twice";
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProducers * kPerProducer));
}

TEST(UnboundedQueue, ClosedQueueRefusesPushesAndDrainsThenEnds) {
  asio::io_context io;
  UnboundedQueue<int> q;
  auto parked = asio::co_spawn(
      io,
      [](UnboundedQueue<int>& q) -> asio::awaitable<std::optional<int>> {
        co_return co_await q.pop();
      }(q),
      asio::use_future);
  io.poll();
  EXPECT_TRUE(q.push(1));  // to the parked consumer
  io.run();
  EXPECT_EQ(parked.get(), 1);

  EXPECT_TRUE(q.push(2));
  EXPECT_TRUE(q.push(3));
  q.close();
  EXPECT_TRUE(q.closed());
  EXPECT_FALSE(q.push(4));
  EXPECT_EQ(q.try_pop(), 2);
  EXPECT_EQ(q.pop_blocking(), 3);
  EXPECT_EQ(q.pop_blocking(), std::nullopt);
  EXPECT_EQ(q.pop_blocking_for(1h), std::nullopt);
  EXPECT_EQ(q.try_pop(), std::nullopt);
}

TEST(UnboundedQueue, CloseWakesEveryWaitingConsumer) {
  Runtime rt(2, 1);
  Queue q;
  std::vector<std::future<Received>> consumers;
  for (int c = 0; c < 8; ++c) {
    consumers.push_back(asio::co_spawn(rt.executor(), consume_async(q), asio::use_future));
  }
  auto blocked = std::async(std::launch::async, consume_blocking, std::ref(q));
  q.close();
  for (auto& c : consumers) EXPECT_TRUE(testing::wait_or_die(c, "consumer").empty());
  EXPECT_TRUE(testing::wait_or_die(blocked, "blocked consumer").empty());
}

asio::awaitable<bool> pop_within(UnboundedQueue<int>& q, std::chrono::microseconds limit) {
  auto got = co_await with_timeout(q.pop(), limit);
  co_return got.has_value();
}

// An item pushed as a pop times out goes either to that pop or stays queued, never nowhere.
TEST(UnboundedQueue, TimedOutPopNeverLosesOrDuplicatesAnItem) {
  Runtime rt(4, 1);
  for (int round = 0; round < 300; ++round) {
    UnboundedQueue<int> q;
    auto popped = asio::co_spawn(
        rt.executor(), pop_within(q, std::chrono::microseconds(round % 40)), asio::use_future);
    std::thread pusher([&] { q.push(round); });
    const bool got = testing::wait_or_die(popped, "timed pop");
    pusher.join();
    EXPECT_EQ((got ? 1u : 0u) + q.size(), 1u) << "round " << round;
  }
}

TEST(UnboundedQueue, BlockingPopTimesOutOnAnEmptyQueue) {
  UnboundedQueue<int> q;
  EXPECT_EQ(q.pop_blocking_for(1ms), std::nullopt);
  q.push(5);
  EXPECT_EQ(q.pop_blocking_for(1ms), 5);
}

}  // namespace
}  // namespace pallwyn::runtime
