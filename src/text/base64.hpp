#pragma once
// The one base64 of the back end: standard alphabet ("+/", RFC 4648), padded or unpadded out;
// the reader takes canonical padded text only (no white space, "=" only as the last one or two
// characters, spare bits zero), so altered text never decodes to the same bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pallwyn {

std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The same characters appended to `out` (a large text written once, without a copy).
void base64_append(std::string& out, std::span<const std::uint8_t> bytes);

// The same characters without the trailing "=" (fingerprints).
std::string base64_encode_unpadded(std::span<const std::uint8_t> bytes);

// None for any text that base64_encode would not have produced.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace pallwyn
