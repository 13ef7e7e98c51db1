#include "disk/walk_pool.hpp"

#include <pthread.h>

#include <string>

namespace pallwyn::disk {

WalkPool::WalkPool(unsigned extra_threads) {
  threads_.reserve(extra_threads);
  for (unsigned i = 0; i < extra_threads; ++i) {
    threads_.emplace_back([this, i] {
      pthread_setname_np(pthread_self(), ("pw-disk-walk-" + std::to_string(i + 1)).c_str());
      serve();
    });
  }
}

WalkPool::~WalkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  threads_.clear();  // joins them
}

bool WalkPool::offer(Batch& batch, std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= idle_) return false;
    ++batch.left;
    queue_.push_back({&batch, std::move(work)});
  }
  changed_.notify_all();
  return true;
}

void WalkPool::run(Item item) {
  item.work();
  {
    std::lock_guard lock(mutex_);
    --item.batch->left;
  }
  changed_.notify_all();
}

void WalkPool::wait_for(Batch& batch) {
  std::unique_lock lock(mutex_);
  while (batch.left > 0) {
    if (!queue_.empty()) {
      Item item = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run(std::move(item));
      lock.lock();
      continue;
    }
    changed_.wait(lock);
  }
}

void WalkPool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, and nothing left
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run(std::move(item));
    lock.lock();
  }
}

}  // namespace pallwyn::disk
