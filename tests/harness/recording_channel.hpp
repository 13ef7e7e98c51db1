#pragma once
// A page-side stand-in for a channel the page created (a terminal's `onEvent`, a progress
// channel): records every message and lets a test wait for messages, for output text or for the
// "closed" message. Waits take a generous guard limit;
// it only stops a broken test from hanging, it never decides a passing one.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/channel.hpp"

namespace pallwyn::test {

inline constexpr std::chrono::seconds kGuard{30};

class RecordingChannel : public Channel {
 public:
  explicit RecordingChannel(std::uint64_t id = 1) : id_(id) {}

  void send(Json message) override;
  void send_bytes(std::span<const std::uint8_t>) override {}
  std::uint64_t id() const override { return id_; }

  // True once at least `count` messages came.
  bool wait_messages(std::size_t count, std::chrono::seconds limit = kGuard);
  // The "closed" message, once it came (null Json when the guard ran out).
  Json wait_closed(std::chrono::seconds limit = kGuard);
  // True once the decoded output holds `needle` (searched incrementally).
  bool wait_output(std::string_view needle, std::chrono::seconds limit = kGuard);

  std::vector<Json> messages() const;
  std::string output() const;  // every "data" payload decoded and joined
  std::size_t data_messages() const;
  // Set when the output alone grows past this many bytes; older output is then dropped.
  void keep_last(std::size_t bytes);

 private:
  const std::uint64_t id_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> messages_;
  std::string output_;
  std::size_t data_count_ = 0;
  std::size_t message_count_ = 0;
  std::size_t keep_last_ = 0;
  std::size_t dropped_ = 0;
  bool keep_messages_ = true;
  std::optional<Json> closed_;
};

}  // namespace pallwyn::test
