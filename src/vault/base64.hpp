#pragma once
// Standard base64 (RFC 4648, "+/" alphabet, "=" padding). The reader takes canonical text
// only: a sealed file that was altered in its padding or spare bits must not open.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pallwyn::vault {

std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// None for any text that base64_encode would not have produced.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace pallwyn::vault
