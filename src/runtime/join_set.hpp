#pragma once
// A set of tasks started together and awaited or aborted together.
//
// Each task runs on a strand of the executor it is given. `abort_all` cancels the tasks' pending
// asio operations through their cancellation slots (they see `operation_aborted`); a task that
// has not started yet does not run at all. Destroying the set aborts what is still running.
// Exceptions of tasks are kept for `take_failures`, except the aborted tasks' cancellation errors.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

namespace pallwyn::runtime {

class JoinSet {
 public:
  JoinSet();
  JoinSet(const JoinSet&) = delete;
  JoinSet& operator=(const JoinSet&) = delete;
  ~JoinSet();

  void spawn(asio::any_io_executor executor, asio::awaitable<void> task);
  // Resumes once no task of the set is running, including tasks spawned while waiting.
  asio::awaitable<void> join_all();
  void abort_all();
  // Tasks not yet finished.
  std::size_t size() const;
  std::vector<std::exception_ptr> take_failures();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace pallwyn::runtime
