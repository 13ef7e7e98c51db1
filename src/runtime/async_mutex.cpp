#include "runtime/async_mutex.hpp"

namespace pallwyn::runtime {

namespace detail {

void MutexCore::release() {
  std::unique_lock lock(mutex);
  auto next = take_front();
  if (!next) {
    locked = false;
    return;
  }
  lock.unlock();
  // `locked` stays set: ownership moves to the waiter inside its guard.
  auto self = std::static_pointer_cast<MutexCore>(shared_from_this());
  std::move(*next).complete({}, make_guard(std::move(self)));
}

}  // namespace detail

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    core_ = std::move(other.core_);
  }
  return *this;
}

AsyncMutex::Guard::~Guard() { unlock(); }

void AsyncMutex::Guard::unlock() {
  if (auto core = std::move(core_)) core->release();
}

AsyncMutex::AsyncMutex() : core_(std::make_shared<detail::MutexCore>()) {}

AsyncMutex::~AsyncMutex() = default;

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  if (auto guard = try_lock()) co_return std::move(*guard);
  co_return co_await async_lock(asio::use_awaitable);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(core_->mutex);
  if (core_->locked || !core_->empty()) return std::nullopt;
  core_->locked = true;
  return Guard(core_);
}

}  // namespace pallwyn::runtime
