#include "harness/bounded_wait.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace pallwyn::test {

bool wait_bounded(GSubprocess* process) {
  std::atomic<bool> finished{false};
  std::thread guard([&] {
    for (int i = 0; i < 1200 && !finished; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!finished) g_subprocess_force_exit(process);
  });
  const bool ok = g_subprocess_wait(process, nullptr, nullptr);
  finished = true;
  guard.join();
  return ok && g_subprocess_get_if_exited(process);
}

}  // namespace pallwyn::test
