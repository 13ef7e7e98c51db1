#pragma once
// A page-side stand-in for a desktop tab's byte channel: keeps every message and lets a test
// wait for one that matches (bounded, so a broken case cannot hang the suite).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "json/json.hpp"

namespace pallwyn::test {

class ByteChannel final : public Channel {
 public:
  void send(Json) override {}
  void send_bytes(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(m_);
    messages_.emplace_back(bytes.begin(), bytes.end());
    cv_.notify_all();
  }
  std::uint64_t id() const override { return 7; }

  bool wait(const std::function<bool(const std::vector<std::vector<std::uint8_t>>&)>& done,
            std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return done(messages_); });
  }
  std::vector<std::vector<std::uint8_t>> messages() const {
    std::lock_guard lock(m_);
    return messages_;
  }
  // The JSON of every kind-1 message, in order.
  std::vector<Json> events() const {
    std::vector<Json> out;
    for (const auto& m : messages())
      if (!m.empty() && m[0] == 1) out.push_back(Json::parse(m.begin() + 1, m.end()));
    return out;
  }
  static bool is_closed(const std::vector<std::uint8_t>& m) {
    if (m.empty() || m[0] != 1) return false;
    const Json j = Json::parse(m.begin() + 1, m.end(), nullptr, false);
    return j.is_object() && j.value("type", "") == "closed";
  }
  bool wait_closed(std::chrono::seconds limit = std::chrono::seconds(60)) {
    return wait(
        [](const auto& ms) {
          for (const auto& m : ms)
            if (is_closed(m)) return true;
          return false;
        },
        limit);
  }
  // Until a bitmap whose first pixel is (r, g, b) with alpha 255 has come, or the channel has
  // closed; false when neither within the bound.
  bool wait_painted(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return wait([&](const auto& ms) {
      for (const auto& m : ms) {
        if (is_closed(m)) return true;
        if (m.size() >= 13 && m[0] == 2 && m[9] == r && m[10] == g && m[11] == b && m[12] == 255)
          return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::vector<std::uint8_t>> messages_;
};

}  // namespace pallwyn::test
