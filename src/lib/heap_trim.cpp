#include "lib/heap_trim.hpp"

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <exception>
#include <thread>

namespace pallwyn {
namespace {

std::atomic<bool> running{false};
std::atomic<bool> again{false};
std::atomic<std::uint64_t> requested{0};

}  // namespace

void tune_heap() {
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 20);
}

std::uint64_t heap_trims_requested() { return requested.load(); }

void trim_heap_soon() {
  ++requested;
  if (running.exchange(true)) {
    again = true;  // the running trim goes round once more
    return;
  }
  try {
    std::thread([] {
      pthread_setname_np(pthread_self(), "pw-heap-trim");
      do {
        again = false;
        ::malloc_trim(0);
      } while (again.load());
      running = false;
    }).detach();
  } catch (const std::exception&) {
    running = false;  // no thread: the memory waits for the next large answer
  }
}

}  // namespace pallwyn
