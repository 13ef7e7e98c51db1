#include "rdp/input.hpp"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace pallwyn::rdp {

RdpInputQueue::RdpInputQueue() : event_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!event_fd_) throw std::runtime_error("eventfd");
}

void RdpInputQueue::update_signal_locked() {
  const bool want = closed_ || !items_.empty();
  if (want == signalled_) return;
  std::uint64_t v = 1;
  if (want) {
    [[maybe_unused]] auto n = ::write(event_fd_.get(), &v, sizeof v);
  } else {
    [[maybe_unused]] auto n = ::read(event_fd_.get(), &v, sizeof v);
  }
  signalled_ = want;
}

bool RdpInputQueue::push(RdpInput event) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (std::holds_alternative<input::Close>(event)) hook = close_hook_;
    items_.push_back(std::move(event));
    update_signal_locked();
  }
  if (hook) hook();
  return true;
}

void RdpInputQueue::close() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    if (!closed_) hook = close_hook_;
    closed_ = true;
    update_signal_locked();
  }
  if (hook) hook();
}

void RdpInputQueue::set_close_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  close_hook_ = std::move(hook);
}

bool RdpInputQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::optional<RdpInput> RdpInputQueue::try_pop() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  RdpInput item = std::move(items_.front());
  items_.pop_front();
  update_signal_locked();
  return item;
}

bool RdpInputQueue::closed_and_empty() const {
  std::lock_guard lock(mutex_);
  return closed_ && items_.empty();
}

std::optional<RdpInput> RdpInputQueue::pop_for(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto item = try_pop()) return item;
    if (closed_and_empty()) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{event_fd_.get(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 60'000)));
  }
}

RdpInputChannel make_rdp_input_channel() {
  auto queue = std::make_shared<RdpInputQueue>();
  RdpInputSender sender;
  sender.state_ = std::make_shared<RdpInputSender::State>(queue);
  return RdpInputChannel{std::move(sender), std::move(queue)};
}

}  // namespace pallwyn::rdp
