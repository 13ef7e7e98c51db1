#pragma once
// A few threads that share one walk: work is offered only while a thread is idle, and a thread
// that waits for the work it offered runs queued work meanwhile, so nothing waits on a thread
// that is itself waiting.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pallwyn::disk {

class WalkPool {
 public:
  // `extra_threads` beside the caller's own.
  explicit WalkPool(unsigned extra_threads);
  ~WalkPool();
  WalkPool(const WalkPool&) = delete;
  WalkPool& operator=(const WalkPool&) = delete;

  // Work handed out since the caller's `offer`s, awaited by `wait_for`.
  struct Batch {
    std::size_t left = 0;  // guarded by the pool's mutex
  };

  // Queues `work` when a thread is idle and nothing else waits for one; false leaves the work
  // to the caller.
  bool offer(Batch& batch, std::function<void()> work);
  // Returns once every piece of work offered under `batch` has run.
  void wait_for(Batch& batch);

 private:
  struct Item {
    Batch* batch;
    std::function<void()> work;
  };
  void run(Item item);
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  unsigned idle_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace pallwyn::disk
