#pragma once
// An open serial device: exclusive, raw, any baud rate, 100 ms time-outs on reads and writes.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "lib/unique_fd.hpp"

namespace pallwyn::serial {

enum class Parity { None, Odd, Even };
enum class FlowControl { None, Software, Hardware };

struct LineSettings {
  std::uint32_t baud_rate = 9600;
  std::uint8_t data_bits = 8;  // 5..8
  Parity parity = Parity::None;
  std::uint8_t stop_bits = 1;  // 1 or 2
  FlowControl flow_control = FlowControl::None;
};

// The settings a connection record asks for, with every unknown value read as the default.
LineSettings line_settings(std::uint32_t baud_rate, std::uint8_t data_bits, std::string_view parity,
                           std::uint8_t stop_bits, std::string_view flow_control);

inline constexpr std::chrono::milliseconds kLineTimeout{100};

class SerialLine {
 public:
  // Opens read-write without becoming our controlling terminal, turns on the terminal's
  // exclusive mode and takes a non-blocking exclusive lock, then applies and checks the settings.
  static Result<SerialLine> open(const std::string& path, const LineSettings& settings);

  // A second handle on the same open device, for the other thread.
  Result<SerialLine> duplicate() const;

  // Waits at most the line time-out for input, or until `wake_fd` (when given) is readable.
  // 0 bytes: nothing arrived. A device that hung up (unplugged, the other end of a
  // pseudo-terminal gone) is an error.
  Result<std::size_t> read(std::span<std::uint8_t> buf, int wake_fd = -1) const;

  // Writes everything, then waits until it has left the driver. Fails when the line takes no
  // data for the line time-out.
  VoidResult write_all(std::span<const std::uint8_t> bytes) const;

  int fd() const { return fd_.get(); }

 private:
  explicit SerialLine(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace pallwyn::serial
