#include "harness/rfb_flood_server.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "harness/loopback.hpp"

namespace pallwyn::test {
namespace {

// Writes everything unless the stop descriptor fires or the peer goes.
bool send_all(int fd, int stop_fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    pollfd p[2] = {{fd, POLLOUT, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(p, 2, 60'000) <= 0 || (p[1].revents & POLLIN)) return false;
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool send_all(int fd, int stop_fd, std::string_view text) {
  return send_all(fd, stop_fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool read_exactly(int fd, int stop_fd, std::size_t n) {
  std::uint8_t buf[256];
  while (n > 0) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(p, 2, 60'000) <= 0 || (p[1].revents & POLLIN)) return false;
    const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n), 0);
    if (got <= 0) return false;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

void put16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

OurRfbFlood::OurRfbFlood(std::uint16_t width, std::uint16_t height, int frames, Mode mode)
    : width_(width), height_(height), frames_(frames), mode_(mode) {
  const auto l = listen_on_loopback(1);
  listen_fd_ = l.fd;
  port_ = l.port;
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { run(); });
}

OurRfbFlood::~OurRfbFlood() {
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  thread_.join();
  ::close(stop_fd_);
  ::close(listen_fd_);
}

std::uint64_t OurRfbFlood::pixel_bytes_sent() const { return sent_.load(); }

std::uint32_t OurRfbFlood::colour_of(int frame) {
  return (static_cast<std::uint32_t>(frame) * 0x10305u + 0x204060u) & 0xFFFFFFu;
}

std::pair<std::uint16_t, std::uint16_t> OurRfbFlood::storm_size(int frame) {
  // Up to the largest desktop a client takes (3840 x 2160 pixels).
  const int k = frame % 7;
  if (k == 6) return {3840, 2160};
  return {static_cast<std::uint16_t>(64 << k), static_cast<std::uint16_t>(36 << k)};
}

std::vector<std::uint8_t> OurRfbFlood::last_frame() const {
  const std::uint32_t c = colour_of(frames_ - 1);
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{width_} * height_ * 4);
  for (std::size_t i = 0; i < std::size_t{width_} * height_; ++i) {
    out.insert(out.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                           static_cast<std::uint8_t>(c), 255});
  }
  return out;
}

void OurRfbFlood::run() {
  pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  if (::poll(p, 2, 60'000) <= 0 || (p[1].revents & POLLIN)) return;
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // ServerInit: size, 32-bit true colour, red at bit 16, green 8, blue 0; name "flood".
  std::vector<std::uint8_t> init;
  put16(init, width_);
  put16(init, height_);
  init.insert(init.end(), {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0});
  init.insert(init.end(), {0, 0, 0, 5, 'f', 'l', 'o', 'o', 'd'});
  const std::uint8_t none_type[] = {1, 1}, ok[] = {0, 0, 0, 0};
  bool fine = send_all(fd, stop_fd_, "RFB 003.008\n") && read_exactly(fd, stop_fd_, 12) &&
              send_all(fd, stop_fd_, none_type, 2) && read_exactly(fd, stop_fd_, 1) &&
              send_all(fd, stop_fd_, ok, 4) && read_exactly(fd, stop_fd_, 1) &&
              send_all(fd, stop_fd_, init.data(), init.size());
  // From here on nothing the client sends is read.
  std::vector<std::uint8_t> update;
  const auto solid = [&update](std::size_t pixels, std::uint32_t c) {
    // The client asked for red, green, blue in bytes 0 to 2 of each pixel.
    for (std::size_t i = 0; i < pixels; ++i) {
      update.insert(update.end(),
                    {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                     static_cast<std::uint8_t>(c), 0});
    }
  };
  const auto rect_header = [&update](unsigned w, unsigned h, std::int32_t encoding) {
    put16(update, 0);
    put16(update, 0);
    put16(update, w);
    put16(update, h);
    const auto e = static_cast<std::uint32_t>(encoding);
    update.insert(update.end(),
                  {static_cast<std::uint8_t>(e >> 24), static_cast<std::uint8_t>(e >> 16),
                   static_cast<std::uint8_t>(e >> 8), static_cast<std::uint8_t>(e)});
  };
  constexpr std::pair<unsigned, unsigned> kSizes[] = {
      {3840, 2160}, {8192, 1012}, {1, 1}, {2000, 2000}};
  for (int frame = 0; fine && frame < frames_; ++frame) {
    update.clear();
    std::size_t pixels = std::size_t{width_} * height_;
    if (mode_ == Mode::Resizes) {
      const auto [w, h] = kSizes[frame % 4];
      pixels = std::size_t{w} * h;
      update.insert(update.end(), {0, 0, 0, 2});  // two rectangles
      rect_header(w, h, -223);                    // DesktopSize
      rect_header(w, h, 0);
      solid(pixels, colour_of(frame));
    } else if (mode_ == Mode::SizeStorm) {
      const auto [w, h] = storm_size(frame);
      pixels = std::size_t{kStormSquare} * kStormSquare;
      update.insert(update.end(), {0, 0, 0, 2});
      rect_header(w, h, -223);
      rect_header(kStormSquare, kStormSquare, 0);
      solid(pixels, colour_of(frame));
    } else if (mode_ == Mode::Cursors) {
      update.insert(update.end(), {0, 0, 0, 1});
      rect_header(width_, height_, -239);  // Cursor, hotspot 0,0
      solid(pixels, colour_of(frame));
      update.insert(update.end(), (std::size_t{width_} + 7) / 8 * height_, 0xFF);  // all shown
    } else {
      update.insert(update.end(), {0, 0, 0, 1});  // one rectangle at 0,0
      rect_header(width_, height_, 0);            // raw
      solid(pixels, colour_of(frame));
    }
    fine = send_all(fd, stop_fd_, update.data(), update.size());
    if (fine) sent_ += pixels * 4;
  }
  const std::uint8_t bell[] = {2};
  if (fine) (void)send_all(fd, stop_fd_, bell, 1);
  // Hold the connection until the test is done.
  pollfd wait{stop_fd_, POLLIN, 0};
  (void)::poll(&wait, 1, 120'000);
  ::close(fd);
}

}  // namespace pallwyn::test
