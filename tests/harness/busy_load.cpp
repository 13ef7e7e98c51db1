#include "harness/busy_load.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pallwyn::test {

BusyLoad::BusyLoad() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  const pid_t parent = getpid();
  for (int i = 0; i < cores; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls here: the parent has threads.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      // No descriptor of the test's kept open by a spinner (a pipe would never see its end).
      close_range(3, ~0U, 0);
      volatile unsigned long n = 0;
      for (;;) n = n + 1;
    }
    if (pid > 0) children_.push_back(pid);
  }
}

BusyLoad::~BusyLoad() {
  for (pid_t pid : children_) kill(pid, SIGKILL);
  for (pid_t pid : children_) waitpid(pid, nullptr, 0);
}

}  // namespace pallwyn::test
