#include "harness/rdp_session_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace pallwyn::test {

using namespace std::chrono_literals;

void RecordingSink::on_connected(std::uint16_t w, std::uint16_t h) {
  std::lock_guard lock(m_);
  connected_ = true;
  reset(w, h);
}

void RecordingSink::on_resized(std::uint16_t w, std::uint16_t h) {
  std::lock_guard lock(m_);
  resized_.push_back({w, h});
  reset(w, h);
}

void RecordingSink::on_bitmap(const rdp::FrameView& frame, rdp::FrameRect r) {
  std::vector<std::uint8_t> px(r.bytes());
  rdp::copy_rect(frame, r, px);
  std::lock_guard lock(m_);
  if (std::uint32_t(r.x) + r.width <= width_ && std::uint32_t(r.y) + r.height <= height_) {
    for (std::uint16_t row = 0; row < r.height; ++row)
      std::copy_n(px.begin() + std::size_t(row) * r.width * 4, std::size_t(r.width) * 4,
                  screen_.begin() + (std::size_t(r.y + row) * width_ + r.x) * 4);
  } else {
    ADD_FAILURE() << "a rectangle outside the screen: " << r.x << "," << r.y << " " << r.width
                  << "x" << r.height << " on " << width_ << "x" << height_;
  }
  ++bitmaps_;
  cv_.notify_all();
}

std::uint64_t RecordingSink::on_painted(rdp::FrameRect r) {
  std::lock_guard lock(m_);
  const auto [w, h] = picture_.size();
  if (std::uint32_t(r.x) + r.width > w || std::uint32_t(r.y) + r.height > h)
    ADD_FAILURE() << "an area outside the picture: " << r.x << "," << r.y << " " << r.width << "x"
                  << r.height << " on " << w << "x" << h;
  ++bitmaps_;
  cv_.notify_all();
  return 0;
}

std::uint32_t RecordingSink::width() const { return use_picture_ ? picture_.size().first : width_; }

std::uint32_t RecordingSink::height() const {
  return use_picture_ ? picture_.size().second : height_;
}

bool RecordingSink::wait(const std::function<bool()>& pred, std::chrono::seconds limit) {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, limit, pred);
}

std::array<std::uint8_t, 4> RecordingSink::pixel(std::uint32_t x, std::uint32_t y) const {
  std::array<std::uint8_t, 4> p{};
  if (use_picture_) {
    // B, G, R, unused in the picture; R, G, B, A as the rebuilt screen has them.
    auto a = const_cast<Picture&>(picture_).access();
    if (x < a.width() && y < a.height()) {
      const std::uint8_t* at = a.at(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
      p = {at[2], at[1], at[0], 255};
    }
    return p;
  }
  if (x < width_ && y < height_)
    std::copy_n(screen_.begin() + (std::size_t(y) * width_ + x) * 4, 4, p.begin());
  return p;
}

bool RecordingSink::rgb_is(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g,
                           std::uint8_t b) const {
  const auto p = pixel(x, y);
  return p[0] == r && p[1] == g && p[2] == b;
}

bool RecordingSink::has_resized_to(std::uint16_t w, std::uint16_t h) const {
  return std::find(resized_.begin(), resized_.end(), std::pair{w, h}) != resized_.end();
}

std::vector<std::uint8_t> RecordingSink::screen() {
  std::lock_guard lock(m_);
  if (!use_picture_) return screen_;
  auto a = picture_.access();
  std::vector<std::uint8_t> rgba(std::size_t(a.width()) * a.height() * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = a.data()[i + 2];
    rgba[i + 1] = a.data()[i + 1];
    rgba[i + 2] = a.data()[i];
    rgba[i + 3] = 255;
  }
  return rgba;
}

void RecordingSink::notify() {
  std::lock_guard lock(m_);
  cv_.notify_all();
}

void RecordingSink::reset(std::uint16_t w, std::uint16_t h) {
  width_ = w;
  height_ = h;
  screen_.assign(std::size_t(w) * h * 4, 0);
  cv_.notify_all();
}

bool RecordingTrust::confirm(const std::string& fingerprint) {
  std::lock_guard lock(m_);
  offered_.push_back(fingerprint);
  return answer_;
}

std::vector<std::string> RecordingTrust::offered() {
  std::lock_guard lock(m_);
  return offered_;
}

SessionRun::SessionRun(rdp::RdpSessionConfig config, rdp::RdpTrust& trust, bool picture)
    : channel_(rdp::make_rdp_input_channel()), sink_(picture) {
  params_.config = std::move(config);
  params_.input = channel_.receiver;
  params_.sink = &sink_;
  params_.trust = &trust;
  params_.log = [this](std::string_view line) {
    std::lock_guard lock(log_mutex_);
    log_ += std::string(line) + "\n";
  };
  future_ = promise_.get_future();
  thread_ = std::thread([this] {
    promise_.set_value(rdp::run_rdp_session(params_));
    sink_.notify();
  });
}

SessionRun::~SessionRun() {
  channel_.sender.push(rdp::input::Close{});
  if (thread_.joinable()) thread_.join();
}

std::optional<rdp::RdpOutcome> SessionRun::outcome(std::chrono::seconds limit) {
  if (!result_ && future_.wait_for(limit) == std::future_status::ready) result_ = future_.get();
  return result_;
}

bool SessionRun::wait_connected() {
  sink_.wait([&] { return sink_.connected() || outcome(0s); }, 90s);
  return sink_.wait([&] { return sink_.connected(); }, 0s);
}

bool SessionRun::push_until(const std::vector<rdp::RdpInput>& events,
                            const std::function<bool()>& arrived, std::chrono::seconds guard) {
  const auto end = std::chrono::steady_clock::now() + guard;
  for (;;) {
    for (const auto& e : events) push(e);
    const auto resend = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < resend) {
      if (arrived()) return true;
      if (std::chrono::steady_clock::now() > end) return arrived();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

std::string SessionRun::log() {
  std::lock_guard lock(log_mutex_);
  return log_;
}

rdp::RdpSessionConfig rdp_config_for(std::uint16_t port, rdp::RdpSecurity security) {
  rdp::RdpSessionConfig c;
  c.host = "127.0.0.1";
  c.port = port;
  c.username = "tester";
  c.password = "unused";
  c.width = 1024;
  c.height = 768;
  c.sound = false;
  c.security = security;
  return c;
}

std::string text_of(const std::optional<rdp::RdpOutcome>& o) {
  return o && o->text ? *o->text : std::string("<none>");
}

}  // namespace pallwyn::test
