#include "harness/recording_channel.hpp"

#include <stdexcept>

#include "text/base64.hpp"

namespace pallwyn::test {

void RecordingChannel::send(Json message) {
  std::lock_guard lock(mutex_);
  if (message.value("type", "") == "data") {
    const auto bytes = base64_decode(message.at("data").get<std::string>());
    if (!bytes) throw std::runtime_error("data message is not canonical base64");
    output_.append(bytes->begin(), bytes->end());
    ++data_count_;
    if (keep_last_ != 0 && output_.size() > 2 * keep_last_) {
      const std::size_t drop = output_.size() - keep_last_;
      output_.erase(0, drop);
      dropped_ += drop;
    }
  } else if (message.value("type", "") == "closed") {
    closed_ = message;
  }
  ++message_count_;
  if (keep_messages_) messages_.push_back(std::move(message));
  changed_.notify_all();
}

bool RecordingChannel::wait_messages(std::size_t count, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return message_count_ >= count; });
}

Json RecordingChannel::wait_closed(std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return closed_.has_value(); });
  return closed_ ? *closed_ : Json();
}

bool RecordingChannel::wait_output(std::string_view needle, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  std::size_t from = dropped_;  // absolute position in the whole output
  return changed_.wait_for(lock, limit, [&] {
    const std::size_t start = from > dropped_ ? from - dropped_ : 0;
    if (output_.find(needle, start) != std::string::npos) return true;
    const std::size_t end = dropped_ + output_.size();
    from = end > needle.size() ? end - needle.size() : 0;
    return false;
  });
}

std::vector<Json> RecordingChannel::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::string RecordingChannel::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::size_t RecordingChannel::data_messages() const {
  std::lock_guard lock(mutex_);
  return data_count_;
}

void RecordingChannel::keep_last(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  keep_last_ = bytes;
  keep_messages_ = false;
}

}  // namespace pallwyn::test
