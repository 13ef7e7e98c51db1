#include "terminal/output_batch.hpp"

namespace pallwyn::terminal {

void OutputBatch::add(std::span<const std::uint8_t> bytes, Clock::time_point now) {
  while (!bytes.empty()) {
    if (buffer_.empty()) started_ = now;
    const auto take = std::min(bytes.size(), kBatchBytes - buffer_.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (buffer_.size() >= kBatchBytes) flush(now);
  }
}

bool OutputBatch::settle(Clock::time_point now) {
  if (buffer_.empty()) return false;
  // Compared without subtracting from min(), which would overflow.
  const bool quiet = started_ - kFlushDelay >= last_sent_ || last_sent_ == Clock::time_point::min();
  if (quiet || now >= deadline()) flush(now);
  return !buffer_.empty();
}

void OutputBatch::flush(Clock::time_point now) {
  if (buffer_.empty()) return;
  send_(buffer_);
  buffer_.clear();
  last_sent_ = now;
}

}  // namespace pallwyn::terminal
