#include "runtime/semaphore.hpp"

#include <system_error>
#include <vector>

namespace pallwyn::runtime {

namespace detail {

void SemaphoreCore::give(std::size_t n) {
  std::vector<Pending> woken;
  {
    std::lock_guard lock(mutex);
    while (n > 0 && !closed) {
      auto next = take_front();
      if (!next) break;
      woken.push_back(std::move(*next));
      --n;
    }
    permits += n;
  }
  auto self = std::static_pointer_cast<SemaphoreCore>(shared_from_this());
  for (auto& w : woken) std::move(w).complete({}, make_permit(self));
}

}  // namespace detail

Semaphore::Permit& Semaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
  }
  return *this;
}

Semaphore::Permit::~Permit() { release(); }

void Semaphore::Permit::release() {
  if (auto core = std::move(core_)) core->give(1);
}

Semaphore::Semaphore(std::size_t permits) : core_(std::make_shared<detail::SemaphoreCore>()) {
  core_->permits = permits;
}

Semaphore::~Semaphore() { close(); }

asio::awaitable<Semaphore::Permit> Semaphore::acquire() {
  if (auto permit = try_acquire()) co_return std::move(*permit);
  co_return co_await async_acquire(asio::use_awaitable);
}

std::optional<Semaphore::Permit> Semaphore::try_acquire() {
  std::lock_guard lock(core_->mutex);
  if (core_->closed || core_->permits == 0 || !core_->empty()) return std::nullopt;
  --core_->permits;
  return Permit(core_);
}

void Semaphore::add_permits(std::size_t n) { core_->give(n); }

void Semaphore::close() {
  std::vector<detail::SemaphoreCore::Pending> waiters;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->closed) return;
    core_->closed = true;
    waiters = core_->take_all();
  }
  for (auto& w : waiters) std::move(w).complete(asio::error::shut_down, Permit{});
}

bool Semaphore::closed() const {
  std::lock_guard lock(core_->mutex);
  return core_->closed;
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(core_->mutex);
  return core_->permits;
}

}  // namespace pallwyn::runtime
