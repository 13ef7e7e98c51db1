#pragma once
// A page that parses terminal output only when a test says so: it counts the output bytes of
// a terminal byte channel and acknowledges them on request, so tests can see a session hold
// its output back and resume.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>
#include <thread>

#include "app/channel.hpp"
#include "app/state.hpp"
#include "harness/recording_channel.hpp"
#include "terminal/session.hpp"

namespace pallwyn::test {

class SlowPage : public Channel {
 public:
  void send(Json) override {}
  void send_bytes(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) return;
    if (bytes[0] == terminal::kByteData) output_ += bytes.size() - 1;
    if (bytes[0] == terminal::kByteClosed) closed_ = true;
  }
  std::uint64_t id() const override { return 9; }

  std::uint64_t output() const { return output_; }
  bool closed() const { return closed_; }

  // The output once it has stopped growing for `quiet` (or the guard ran out).
  std::uint64_t settled(std::chrono::milliseconds quiet = std::chrono::milliseconds(700)) const {
    const auto guard = std::chrono::steady_clock::now() + kGuard;
    std::uint64_t seen = output_;
    while (std::chrono::steady_clock::now() < guard) {
      std::this_thread::sleep_for(quiet);
      if (output_ == seen) return seen;
      seen = output_;
    }
    return seen;
  }

  // Acknowledges everything that arrives, as a page that keeps up would, until "closed". The
  // guard only stops a hang: a whole flood on a loaded two-core machine took over 30 s.
  bool keep_up(AppState& state, std::string_view session_id,
               std::chrono::seconds limit = 4 * kGuard) const {
    const auto guard = std::chrono::steady_clock::now() + limit;
    while (!closed_ && std::chrono::steady_clock::now() < guard) {
      terminal::acknowledge_terminal_output(state, session_id, output_);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return closed_;
  }

 private:
  std::atomic<std::uint64_t> output_{0};
  std::atomic<bool> closed_{false};
};

}  // namespace pallwyn::test
