#pragma once
// The server's answers to an X.224 Connection Request, as the relay and FreeRDP read them.
#include <cstdint>
#include <vector>

namespace pallwyn::rdp::test_frames {

// X.224 Connection Confirm closing with a negotiation response (type 2) or failure (type 3).
inline std::vector<std::uint8_t> confirm(std::uint8_t type, std::uint32_t value) {
  std::vector<std::uint8_t> b = {3, 0, 0, 19, 14, 0xD0, 0, 0, 0x12, 0x34, 0, type, 0, 8, 0};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return b;
}

}  // namespace pallwyn::rdp::test_frames
