#include "rdp/input_map.hpp"

#include <freerdp/input.h>

#include <algorithm>
#include <cstdlib>

namespace pallwyn::rdp {

namespace {
using Kind = InputCall::Kind;

std::uint16_t clamp_axis(std::uint16_t v, std::uint32_t size) {
  if (size == 0) return 0;
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(v, size - 1));
}

// Button numbers as the page counts them: 0 left, 1 middle, 2 right, 3 and 4 side buttons.
bool button_call(std::uint8_t button, bool down, std::uint16_t x, std::uint16_t y, InputCall& out) {
  switch (button) {
    case 0:
      out = {Kind::Mouse, PTR_FLAGS_BUTTON1, 0, x, y};
      break;
    case 1:
      out = {Kind::Mouse, PTR_FLAGS_BUTTON3, 0, x, y};
      break;
    case 2:
      out = {Kind::Mouse, PTR_FLAGS_BUTTON2, 0, x, y};
      break;
    case 3:
      out = {Kind::ExtendedMouse, PTR_XFLAGS_BUTTON1, 0, x, y};
      break;
    case 4:
      out = {Kind::ExtendedMouse, PTR_XFLAGS_BUTTON2, 0, x, y};
      break;
    default:
      return false;
  }
  if (down) out.flags |= out.kind == Kind::Mouse ? PTR_FLAGS_DOWN : PTR_XFLAGS_DOWN;
  return true;
}

InputCall key_call(std::uint8_t code, bool ext, bool down) {
  std::uint16_t flags = down ? KBD_FLAGS_DOWN : KBD_FLAGS_RELEASE;
  if (ext) flags |= KBD_FLAGS_EXTENDED;
  return {Kind::Keyboard, flags, code, 0, 0};
}
}  // namespace

std::vector<InputCall> map_input(const RdpInput& event, InputState& st) {
  std::vector<InputCall> calls;
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, input::Key>) {
          if (e.down)
            st.pressed_keys.insert({e.code, e.ext});
          else
            st.pressed_keys.erase({e.code, e.ext});
          calls.push_back(key_call(e.code, e.ext, e.down));
        } else if constexpr (std::is_same_v<T, input::Unicode>) {
          calls.push_back({Kind::Unicode,
                           static_cast<std::uint16_t>(e.down ? 0 : KBD_FLAGS_RELEASE), e.ch, 0, 0});
        } else if constexpr (std::is_same_v<T, input::Move>) {
          st.last_x = clamp_axis(e.x, st.width);
          st.last_y = clamp_axis(e.y, st.height);
          calls.push_back({Kind::Mouse, PTR_FLAGS_MOVE, 0, st.last_x, st.last_y});
        } else if constexpr (std::is_same_v<T, input::Button>) {
          st.last_x = clamp_axis(e.x, st.width);
          st.last_y = clamp_axis(e.y, st.height);
          if (e.down)
            st.pressed_buttons.insert(e.button);
          else
            st.pressed_buttons.erase(e.button);
          InputCall c;
          if (button_call(e.button, e.down, st.last_x, st.last_y, c)) calls.push_back(c);
        } else if constexpr (std::is_same_v<T, input::Wheel>) {
          const std::uint16_t x = clamp_axis(e.x, st.width);
          const std::uint16_t y = clamp_axis(e.y, st.height);
          int left = e.delta;
          const std::uint16_t base = e.horizontal ? PTR_FLAGS_HWHEEL : PTR_FLAGS_WHEEL;
          while (left != 0) {
            const int step = left > 0 ? std::min(left, 255) : std::max(left, -255);
            left -= step;
            // The rotation is a 9-bit two's complement number; bit 8 is PTR_FLAGS_WHEEL_NEGATIVE.
            const auto rotation = static_cast<std::uint16_t>(step & WheelRotationMask);
            calls.push_back({Kind::Mouse, static_cast<std::uint16_t>(base | rotation), 0, x, y});
          }
        } else if constexpr (std::is_same_v<T, input::Sync>) {
          std::uint16_t flags = 0;
          if (e.scroll) flags |= KBD_SYNC_SCROLL_LOCK;
          if (e.num) flags |= KBD_SYNC_NUM_LOCK;
          if (e.caps) flags |= KBD_SYNC_CAPS_LOCK;
          calls.push_back({Kind::Synchronize, flags, 0, 0, 0});
        } else if constexpr (std::is_same_v<T, input::ReleaseAll>) {
          for (const auto& [code, ext] : st.pressed_keys)
            calls.push_back(key_call(code, ext, false));
          st.pressed_keys.clear();
          // Buttons the page does not number (5 and up) were recorded but never sent.
          for (std::uint8_t b : st.pressed_buttons) {
            InputCall c;
            if (button_call(b, false, st.last_x, st.last_y, c)) calls.push_back(c);
          }
          st.pressed_buttons.clear();
        }
      },
      event);
  return calls;
}

}  // namespace pallwyn::rdp
