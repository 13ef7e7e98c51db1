#pragma once
// Serial terminals: a local serial device run as a terminal session by two threads (line
// reader, input writer).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "lib/error.hpp"
#include "serial/serial_line.hpp"

namespace pallwyn {
struct AppState;
}

namespace pallwyn::serial {

// What a typed carriage return becomes on the line.
enum class EnterMode { Cr, Lf, CrLf };

struct SerialSpec {
  std::string port{};  // trimmed here
  LineSettings settings{};
  bool local_echo = false;
  EnterMode enter = EnterMode::Cr;
};

// What the terminal shows for typed bytes when the program echoes: backspace and delete rub
// the character out, a carriage return starts a new line.
std::vector<std::uint8_t> local_echo_bytes(std::span<const std::uint8_t> typed);
// Typed bytes as they go on the line.
std::vector<std::uint8_t> translate_enter(std::span<const std::uint8_t> typed, EnterMode mode);

// Opens the device exclusively, registers the session and starts its threads.
VoidResult open_serial(std::shared_ptr<AppState> state, const std::string& session_id,
                       const SerialSpec& spec, ChannelPtr on_event);

}  // namespace pallwyn::serial
