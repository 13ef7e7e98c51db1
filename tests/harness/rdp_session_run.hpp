#pragma once
// One RDP session run on its own thread for peer tests, as the session thread of the opening
// command runs it, with a sink that keeps what the tab would be sent (and its own copy of the
// screen rebuilt from the rectangles) and a trust decision that records what it was shown.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rdp/session.hpp"

namespace pallwyn::test {

class RecordingSink : public rdp::RdpSink {
 public:
  // With a picture, the session decodes into it as it does for a tab, and the screen is the
  // picture; without, it is rebuilt from the copied rectangles. Set before the session starts.
  explicit RecordingSink(bool picture = false) : use_picture_(picture) {}
  void on_connected(std::uint16_t w, std::uint16_t h) override;
  void on_resized(std::uint16_t w, std::uint16_t h) override;
  void on_bitmap(const rdp::FrameView& frame, rdp::FrameRect r) override;
  Picture* picture() override { return use_picture_ ? &picture_ : nullptr; }
  void resize_picture(std::uint16_t w, std::uint16_t h) override { picture_.access().resize(w, h); }
  std::uint64_t on_painted(rdp::FrameRect r) override;
  void on_pointer(const rdp::RdpPointerImage&) override {}
  void on_pointer_default() override {}
  void on_pointer_hidden() override {}

  // Waits (bounded, so that a broken session cannot hang the suite) until `pred` holds; `pred`
  // runs with the sink's lock held.
  bool wait(const std::function<bool()>& pred,
            std::chrono::seconds limit = std::chrono::seconds(60));
  // Lock-free readers for predicates of `wait`; lock-taking copies for everything else.
  std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const;
  bool rgb_is(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g,
              std::uint8_t b) const;
  bool has_resized_to(std::uint16_t w, std::uint16_t h) const;
  bool connected() const { return connected_; }
  // Rectangles copied out, or areas painted into the picture.
  int bitmaps() const { return bitmaps_; }
  std::uint32_t width() const;
  std::uint32_t height() const;
  // The rebuilt screen, RGBA rows top-down, taken under the lock.
  std::vector<std::uint8_t> screen();
  void notify();

 private:
  void reset(std::uint16_t w, std::uint16_t h);
  const bool use_picture_;
  Picture picture_;  // its lock is taken after the sink's, never before
  std::mutex m_;
  std::condition_variable cv_;
  bool connected_ = false;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> resized_;
  std::vector<std::uint8_t> screen_;
  std::uint32_t width_ = 0, height_ = 0;
  int bitmaps_ = 0;
};

class RecordingTrust : public rdp::RdpTrust {
 public:
  explicit RecordingTrust(bool answer) : answer_(answer) {}
  bool confirm(const std::string& fingerprint) override;
  std::vector<std::string> offered();

 private:
  bool answer_;
  std::mutex m_;
  std::vector<std::string> offered_;
};

class SessionRun {
 public:
  SessionRun(rdp::RdpSessionConfig config, rdp::RdpTrust& trust, bool picture = false);
  ~SessionRun();
  SessionRun(const SessionRun&) = delete;
  SessionRun& operator=(const SessionRun&) = delete;
  void push(rdp::RdpInput e) { channel_.sender.push(std::move(e)); }
  // The outcome, once the session has ended (bounded wait).
  std::optional<rdp::RdpOutcome> outcome(std::chrono::seconds limit = std::chrono::seconds(90));
  // Waits until the session is connected or has ended; true when connected.
  bool wait_connected();
  // Pushes `events` and waits until `arrived` holds, pushing them again every few seconds: a
  // program that reads them back on the served display may start listening late on a busy
  // machine. Gives the last value of `arrived`.
  bool push_until(const std::vector<rdp::RdpInput>& events, const std::function<bool()>& arrived,
                  std::chrono::seconds guard = std::chrono::seconds(90));
  RecordingSink& sink() { return sink_; }
  std::string log();

 private:
  rdp::RdpInputChannel channel_;
  RecordingSink sink_;
  rdp::RdpSessionParams params_;
  std::promise<rdp::RdpOutcome> promise_;
  std::future<rdp::RdpOutcome> future_;
  std::optional<rdp::RdpOutcome> result_;
  std::thread thread_;
  std::mutex log_mutex_;
  std::string log_;
};

rdp::RdpSessionConfig rdp_config_for(std::uint16_t port, rdp::RdpSecurity security);
std::string text_of(const std::optional<rdp::RdpOutcome>& o);

}  // namespace pallwyn::test
