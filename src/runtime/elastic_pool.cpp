#include "runtime/elastic_pool.hpp"

#include <pthread.h>

#include <algorithm>

#include "lib/wiping.hpp"

namespace pallwyn::runtime {

ElasticPool::ElasticPool(std::string prefix, std::size_t max_threads,
                         std::chrono::milliseconds idle_end)
    : prefix_(std::move(prefix)),
      max_threads_(std::max<std::size_t>(1, max_threads)),
      idle_end_(idle_end) {}

ElasticPool::~ElasticPool() {
  stop();
  join();
}

void ElasticPool::reap_locked(std::vector<std::thread>& out) {
  for (const auto index : finished_) {
    auto it = std::find_if(threads_.begin(), threads_.end(),
                           [index](const auto& t) { return t.first == index; });
    if (it == threads_.end()) continue;
    out.push_back(std::move(it->second));
    threads_.erase(it);
  }
  finished_.clear();
}

void ElasticPool::enqueue_locked(Job job) {
  jobs_.push_back(std::move(job));
  if (idle_ >= jobs_.size() || threads_.size() >= max_threads_) {
    wake_.notify_one();
    return;
  }
  const std::size_t index = next_index_++;
  try {
    threads_.emplace_back(index, std::thread([this, index] { run(index); }));
  } catch (...) {
    // No thread to be had: a running one takes the job when it comes free.
    wake_.notify_one();
  }
}

void ElasticPool::post(Job job) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    reap_locked(ended);
    enqueue_locked(std::move(job));
  }
  for (auto& t : ended) t.join();  // each has already left run()
}

bool ElasticPool::try_post(Job& job) {
  std::vector<std::thread> ended;
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    reap_locked(ended);
    // Queued jobs are each promised an idle thread or a new one; this one needs one more.
    const bool room = idle_ > jobs_.size() || threads_.size() < max_threads_;
    if (!stopped_ && room) {
      enqueue_locked(std::move(job));
      taken = true;
    }
  }
  for (auto& t : ended) t.join();
  return taken;
}

void ElasticPool::run(std::size_t index) {
  std::string name = prefix_ + std::to_string(index);
  name.resize(std::min<std::size_t>(name.size(), 15));
  pthread_setname_np(pthread_self(), name.c_str());
  // The C library hands a new thread the stack of one that ended, as that one left it: a
  // thread that waits here before its first job (another took it) would keep what the last
  // owner's frames held, a secret among them.
  scrub_stack();
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopped_) break;
      ++idle_;
      const bool woken =
          wake_.wait_for(lock, idle_end_, [this] { return !jobs_.empty() || stopped_; });
      --idle_;
      if (!woken) break;
      continue;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
    }
    job = nullptr;  // its captures go before the lock is taken again
    scrub_stack();
    lock.lock();
  }
  finished_.push_back(index);
  lock.unlock();
  scrub_stack();  // the stack goes back to the C library for the next thread
}

void ElasticPool::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  wake_.notify_all();
}

void ElasticPool::join() {
  for (;;) {
    std::vector<std::thread> all;
    {
      std::lock_guard lock(mutex_);
      finished_.clear();
      for (auto& t : threads_) all.push_back(std::move(t.second));
      threads_.clear();
    }
    if (all.empty()) return;
    for (auto& t : all) {
      if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
      if (t.joinable()) t.detach();
    }
  }
}

std::size_t ElasticPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size() - finished_.size();
}

}  // namespace pallwyn::runtime
