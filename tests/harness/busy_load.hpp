#pragma once
// The machine as busy as a loaded CI runner: one child process spinning on every core this
// process may run on, from construction until destruction (or until the test process dies).
#include <sys/types.h>

#include <vector>

namespace pallwyn::test {

class BusyLoad {
 public:
  BusyLoad();
  ~BusyLoad();
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

  std::size_t processes() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

}  // namespace pallwyn::test
