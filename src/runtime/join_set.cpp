#include "runtime/join_set.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdint>
#include <map>
#include <system_error>
#include <utility>

#include "runtime/detail/wait_list.hpp"

namespace pallwyn::runtime {

namespace {

bool is_cancellation(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::system_error& err) {
    return err.code() == asio::error::operation_aborted;
  } catch (...) {
  }
  return false;
}

}  // namespace

struct JoinSet::State : detail::WaitList<> {
  using Strand = asio::strand<asio::any_io_executor>;

  struct Task {
    Strand strand;
    // Held by shared_ptr so it can be destroyed after the task's last frame is gone.
    std::shared_ptr<asio::cancellation_signal> signal =
        std::make_shared<asio::cancellation_signal>();
    bool started = false;
    bool aborted = false;
  };

  // Guarded by `mutex`.
  std::map<std::uint64_t, Task> tasks;
  std::uint64_t next_id = 0;
  std::vector<std::exception_ptr> failures;

  std::shared_ptr<State> self() { return std::static_pointer_cast<State>(shared_from_this()); }

  // Everything that touches a task's signal runs on that task's strand, so cancellation never
  // races the coroutine's own use of its slot.

  void start(std::uint64_t id, const Strand& strand, asio::awaitable<void> task) {
    std::shared_ptr<asio::cancellation_signal> signal;
    std::vector<Pending> woken;
    {
      std::lock_guard lock(mutex);
      auto it = tasks.find(id);
      if (it == tasks.end()) return;
      if (it->second.aborted) {
        tasks.erase(it);
        if (tasks.empty()) woken = take_all();
      } else {
        it->second.started = true;
        signal = it->second.signal;
      }
    }
    if (!signal) {
      wake(std::move(woken));
      return;
    }
    asio::co_spawn(
        strand, std::move(task),
        asio::bind_cancellation_slot(signal->slot(), [state = self(), id](std::exception_ptr e) {
          state->finish(id, std::move(e));
        }));
  }

  void finish(std::uint64_t id, std::exception_ptr error) {
    std::vector<Pending> woken;
    {
      std::lock_guard lock(mutex);
      auto it = tasks.find(id);
      if (it == tasks.end()) return;
      if (error && !(it->second.aborted && is_cancellation(error))) {
        failures.push_back(std::move(error));
      }
      // The signal's slot still holds state of the coroutine that is ending: drop it later.
      asio::post(it->second.strand, [signal = std::move(it->second.signal)] {});
      tasks.erase(it);
      if (tasks.empty()) woken = take_all();
    }
    wake(std::move(woken));
  }

  void abort(std::uint64_t id) {
    std::shared_ptr<asio::cancellation_signal> signal;
    {
      std::lock_guard lock(mutex);
      auto it = tasks.find(id);
      if (it == tasks.end() || !it->second.started) return;  // unstarted: start() drops it
      signal = it->second.signal;
    }
    signal->emit(asio::cancellation_type::terminal);
  }

  static void wake(std::vector<Pending> waiters) {
    for (auto& w : waiters) std::move(w).complete({});
  }
};

JoinSet::JoinSet() : state_(std::make_shared<State>()) {}

JoinSet::~JoinSet() { abort_all(); }

void JoinSet::spawn(asio::any_io_executor executor, asio::awaitable<void> task) {
  auto strand = asio::make_strand(std::move(executor));
  std::uint64_t id;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->next_id++;
    state_->tasks.emplace(id, State::Task{strand});
  }
  asio::post(strand, [state = state_, id, strand, task = std::move(task)]() mutable {
    state->start(id, strand, std::move(task));
  });
}

asio::awaitable<void> JoinSet::join_all() {
  // Named, not a temporary inside the co_await: GCC 12 destroys such closures twice.
  auto initiation = [state = state_](auto handler) {
    std::unique_lock lock(state->mutex);
    if (state->tasks.empty()) {
      lock.unlock();
      detail::PendingHandler<std::error_code>(std::move(handler)).complete({});
      return;
    }
    state->park(std::move(handler));
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(
      std::move(initiation), asio::use_awaitable);
}

void JoinSet::abort_all() {
  std::vector<std::pair<std::uint64_t, State::Strand>> targets;
  {
    std::lock_guard lock(state_->mutex);
    for (auto& [id, task] : state_->tasks) {
      if (task.aborted) continue;
      task.aborted = true;
      targets.emplace_back(id, task.strand);
    }
  }
  for (auto& [id, strand] : targets) {
    asio::dispatch(strand, [state = state_, id = id] { state->abort(id); });
  }
}

std::size_t JoinSet::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->tasks.size();
}

std::vector<std::exception_ptr> JoinSet::take_failures() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->failures, {});
}

}  // namespace pallwyn::runtime
