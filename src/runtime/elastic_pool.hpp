#pragma once
// Threads for blocking calls that may wait on a peer for a long time (database drivers): one
// thread per call in flight, made when a call arrives and no thread is idle, up to a cap, and
// ended after a while idle. Kept apart from the shared blocking pool, so that calls stuck on
// silent servers never take the threads name look-ups, disk walks and file work need.
//
// Threads are named "<prefix>N". stop() takes no more jobs; the jobs already queued still run.
// join() waits for every thread. A thread overwrites the part of its stack below it after every
// job: a job may have handed a secret to a library (a driver's connect, an API key), whose frames
// and the job's own stay there while the thread waits for the next.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pallwyn::runtime {

class ElasticPool {
 public:
  using Job = std::move_only_function<void()>;

  ElasticPool(std::string prefix, std::size_t max_threads,
              std::chrono::milliseconds idle_end = std::chrono::seconds(30));
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;
  ~ElasticPool();  // stop() and join()

  // Runs `job` on a thread of the pool; past the cap it waits for a thread to come free.
  // Dropped after stop(). An exception escaping a job is swallowed.
  void post(Job job);

  // Runs `job` only when a thread is idle or one more may be made; false, with `job` left
  // untouched in the caller's hands, when every thread up to the cap is busy: a lane that is
  // full answers at once instead of queueing the call behind the ones that hold it.
  bool try_post(Job& job);

  void stop();
  void join();

  std::size_t thread_count() const;
  std::size_t max_threads() const { return max_threads_; }

 private:
  void run(std::size_t index);
  void reap_locked(std::vector<std::thread>& out);
  // With the lock held: queues `job` and wakes or makes a thread for it.
  void enqueue_locked(Job job);

  const std::string prefix_;
  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_end_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<std::pair<std::size_t, std::thread>> threads_;
  std::vector<std::size_t> finished_;  // indexes of threads that ended, to be joined
  std::size_t idle_ = 0;
  std::size_t next_index_ = 0;
  bool stopped_ = false;
};

}  // namespace pallwyn::runtime
