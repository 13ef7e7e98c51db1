// termios2 lives in the kernel headers, which clash with <termios.h>: this file uses only them.
#include "serial/serial_line.hpp"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace pallwyn::serial {
namespace {

constexpr int kTimeoutMs = static_cast<int>(kLineTimeout.count());

AppError last_errno() { return AppError::io_errno(errno); }

tcflag_t size_bits(std::uint8_t data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

void apply(termios2& t, const LineSettings& s) {
  // Raw: no line editing, no translation, no echo, no signals.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                 INPCK | IGNPAR);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CREAD | CLOCAL | size_bits(s.data_bits) | BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = s.baud_rate;
  t.c_ospeed = s.baud_rate;
  switch (s.parity) {
    case Parity::None:
      t.c_iflag |= IGNPAR;
      break;
    case Parity::Odd:
      t.c_cflag |= PARENB | PARODD;
      t.c_iflag |= INPCK;
      break;
    case Parity::Even:
      t.c_cflag |= PARENB;
      t.c_iflag |= INPCK;
      break;
  }
  if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
  switch (s.flow_control) {
    case FlowControl::None:
      break;
    case FlowControl::Software:
      t.c_iflag |= IXON | IXOFF;
      break;
    case FlowControl::Hardware:
      t.c_cflag |= CRTSCTS;
      break;
  }
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

bool same_settings(const termios2& want, const termios2& got) {
  constexpr tcflag_t kC = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CREAD | CLOCAL;
  constexpr tcflag_t kI = IXON | IXOFF | INPCK | IGNPAR | ICRNL | ISTRIP;
  return (want.c_cflag & kC) == (got.c_cflag & kC) && (want.c_iflag & kI) == (got.c_iflag & kI) &&
         (want.c_lflag & (ICANON | ECHO)) == (got.c_lflag & (ICANON | ECHO)) &&
         want.c_ospeed == got.c_ospeed && want.c_ispeed == got.c_ispeed;
}

AppError layer_error(const char* text) { return AppError::msg(text); }

}  // namespace

LineSettings line_settings(std::uint32_t baud_rate, std::uint8_t data_bits, std::string_view parity,
                           std::uint8_t stop_bits, std::string_view flow_control) {
  LineSettings s;
  s.baud_rate = baud_rate;
  s.data_bits = data_bits >= 5 && data_bits <= 7 ? data_bits : 8;
  s.parity = parity == "odd" ? Parity::Odd : parity == "even" ? Parity::Even : Parity::None;
  s.stop_bits = stop_bits == 2 ? 2 : 1;
  s.flow_control = flow_control == "software"   ? FlowControl::Software
                   : flow_control == "hardware" ? FlowControl::Hardware
                                                : FlowControl::None;
  return s;
}

Result<SerialLine> SerialLine::open(const std::string& path, const LineSettings& settings) {
  // Non-blocking so that the open does not wait for carrier; reads and writes wait in poll.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fail(last_errno());
  if (::ioctl(fd.get(), TIOCEXCL) < 0) return fail(last_errno());
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) < 0) {
    if (errno == EWOULDBLOCK) {
      return fail(layer_error("Unable to acquire exclusive lock on serial port"));
    }
    return fail(last_errno());
  }
  termios2 t{};
  if (::ioctl(fd.get(), TCGETS2, &t) < 0) return fail(last_errno());
  apply(t, settings);
  if (::ioctl(fd.get(), TCSETS2, &t) < 0) return fail(last_errno());
  termios2 got{};
  if (::ioctl(fd.get(), TCGETS2, &got) < 0) return fail(last_errno());
  if (!same_settings(t, got)) return fail(layer_error("Settings did not apply correctly"));
  return SerialLine(std::move(fd));
}

Result<SerialLine> SerialLine::duplicate() const {
  UniqueFd dup(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!dup) return fail(last_errno());
  return SerialLine(std::move(dup));
}

Result<std::size_t> SerialLine::read(std::span<std::uint8_t> buf, int wake_fd) const {
  pollfd p[2] = {{fd_.get(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
  const int rc = ::poll(p, wake_fd >= 0 ? 2 : 1, kTimeoutMs);
  if (rc == 0 || (rc < 0 && errno == EINTR)) return 0;
  if (rc < 0) return fail(last_errno());
  if (p[0].revents == 0) return 0;  // woken
  if ((p[0].revents & POLLIN) == 0) return fail(AppError::io_errno(EIO));
  const ssize_t n = ::read(fd_.get(), buf.data(), buf.size());
  if (n > 0) return static_cast<std::size_t>(n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  // Readable yet nothing to read: the device hung up.
  return fail(n == 0 ? AppError::io_errno(EIO) : last_errno());
}

VoidResult SerialLine::write_all(std::span<const std::uint8_t> bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return fail(last_errno());
    pollfd p{fd_.get(), POLLOUT, 0};
    const int rc = ::poll(&p, 1, kTimeoutMs);
    if (rc == 0) return fail(AppError::io_errno(ETIMEDOUT));
    if (rc < 0 && errno != EINTR) return fail(last_errno());
    if (rc > 0 && (p.revents & POLLOUT) == 0) return fail(AppError::io_errno(EIO));
  }
  // Wait until the driver has sent it; the time-out counts from the last progress, so a slow
  // line that keeps moving is not cut off.
  int pending = 0;
  if (::ioctl(fd_.get(), TIOCOUTQ, &pending) < 0) return {};  // the driver cannot tell
  auto last_progress = std::chrono::steady_clock::now();
  while (pending > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int now_pending = 0;
    if (::ioctl(fd_.get(), TIOCOUTQ, &now_pending) < 0) return fail(last_errno());
    const auto now = std::chrono::steady_clock::now();
    if (now_pending < pending) last_progress = now;
    if (now - last_progress >= kLineTimeout) return fail(AppError::io_errno(ETIMEDOUT));
    pending = now_pending;
  }
  return {};
}

}  // namespace pallwyn::serial
