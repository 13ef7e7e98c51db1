#pragma once
// One pass over 32-bit pixels shared by the desktop tabs' pictures.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pallwyn {

// Copies `count` pixels from RGBA to BGRA order or back (the same swap both ways), every pixel
// opaque. Four pixels a step in one vector register (the optimiser leaves the plain loop alone).
inline void swap_red_blue_opaque(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
  using Four = std::uint32_t __attribute__((vector_size(16)));
  const auto swap = [](auto v) {
    return (v & 0x0000FF00u) | ((v & 0x000000FFu) << 16) | ((v >> 16) & 0x000000FFu) | 0xFF000000u;
  };
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Four v;
    std::memcpy(&v, from + i * 4, sizeof v);
    v = swap(v);
    std::memcpy(to + i * 4, &v, sizeof v);
  }
  for (; i < count; ++i) {
    std::uint32_t v;
    std::memcpy(&v, from + i * 4, 4);
    v = swap(v);
    std::memcpy(to + i * 4, &v, 4);
  }
}

}  // namespace pallwyn
