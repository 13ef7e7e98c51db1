#include "text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace pallwyn {

namespace {

// How many bytes from the start are well-formed UTF-8; ASCII runs are passed eight at a time.
std::size_t valid_prefix_length(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const Utf8Char c = decode_utf8_at(bytes, i);
    if (!c.valid) return i;
    i += c.length;
  }
  return i;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  append_utf8_lossy(out, bytes);
  return out;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  // Nearly every text is well-formed: copied whole, with no character-by-character append.
  std::size_t i = valid_prefix_length(bytes);
  out.append(bytes.substr(0, i));
  while (i < bytes.size()) i += append_char_lossy(out, bytes, i);
}

bool is_valid_utf8(std::string_view bytes) { return valid_prefix_length(bytes) == bytes.size(); }

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for_each_code_point(bytes, [&](char32_t cp) { out.push_back(cp); });
  return out;
}

}  // namespace pallwyn
