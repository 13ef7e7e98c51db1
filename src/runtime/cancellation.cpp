#include "runtime/cancellation.hpp"

#include <vector>

namespace pallwyn::runtime {

struct CancellationToken::State {
  using Link = std::stop_callback<std::function<void()>>;

  std::stop_source source;
  std::shared_ptr<Waiters> waiters = std::make_shared<Waiters>();
  // Declared after what they point into, so they are gone first.
  std::unique_ptr<Link> wake_waiters;
  std::unique_ptr<Link> parent_link;

  State() {
    wake_waiters = std::make_unique<Link>(source.get_token(), [w = waiters.get()] {
      std::vector<Waiters::Pending> woken;
      {
        std::lock_guard lock(w->mutex);
        woken = w->take_all();
      }
      for (auto& p : woken) std::move(p).complete({});
    });
  }
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const { state_->source.request_stop(); }

bool CancellationToken::is_cancelled() const { return state_->source.stop_requested(); }

bool CancellationToken::stop_requested() const { return state_->source.stop_requested(); }

std::shared_ptr<CancellationToken::Waiters> CancellationToken::waiters() const {
  return state_->waiters;
}

CancellationToken CancellationToken::child() const {
  auto child = std::make_shared<State>();
  // Runs at once when this token is already cancelled.
  child->parent_link = std::make_unique<State::Link>(
      state_->source.get_token(), [source = &child->source] { source->request_stop(); });
  return CancellationToken(std::move(child));
}

asio::awaitable<void> CancellationToken::cancelled() const {
  if (is_cancelled()) co_return;
  co_await async_wait_cancelled(asio::use_awaitable);
}

CancellationToken::Registration CancellationToken::on_cancel(std::function<void()> callback) const {
  return Registration(state_, std::make_unique<Registration::Callback>(state_->source.get_token(),
                                                                       std::move(callback)));
}

}  // namespace pallwyn::runtime
