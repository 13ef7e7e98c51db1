#pragma once
// Turns the page's keyboard and pointer events into FreeRDP input calls, keeping the keys and
// buttons held down so that "releaseAll" can let them go.
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "rdp/input.hpp"

namespace pallwyn::rdp {

// One call of FreeRDP's input interface; flags use FreeRDP's constants (KBD_FLAGS_*,
// PTR_FLAGS_*, PTR_XFLAGS_*, KBD_SYNC_*).
struct InputCall {
  enum class Kind : std::uint8_t { Keyboard, Unicode, Mouse, ExtendedMouse, Synchronize };
  Kind kind = Kind::Keyboard;
  std::uint16_t flags = 0;
  std::uint16_t code = 0;  // scan code or UTF-16 unit
  std::uint16_t x = 0, y = 0;
  bool operator==(const InputCall&) const = default;
};

struct InputState {
  std::uint32_t width = 0, height = 0;  // desktop size, for clamping
  std::set<std::pair<std::uint8_t, bool>> pressed_keys;
  std::set<std::uint8_t> pressed_buttons;
  std::uint16_t last_x = 0, last_y = 0;
};

// The calls for one event, in order. Events that are not keyboard or pointer input (resize,
// ack, close, certAnswer) give none.
std::vector<InputCall> map_input(const RdpInput& event, InputState& state);

}  // namespace pallwyn::rdp
