#include "vault/unicode.hpp"

#include <cstdint>

namespace pallwyn::vault {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the sequence that starts with `lead`; 1 for stray bytes so nothing loops.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (len) {
    case 2:
      return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4:
      return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
             (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default:
      return b(0);
  }
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::size_t count_scalar_values(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += is_continuation(c) ? 0 : 1;
  return n;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t len = sequence_length(static_cast<unsigned char>(s[begin]));
    if (begin + len > s.size() || !is_white_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(s[start]))) --start;
    const std::size_t len = end - start;
    if (sequence_length(static_cast<unsigned char>(s[start])) != len ||
        !is_white_space(decode_at(s, start, len))) {
      break;
    }
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::size_t white_space_length(std::string_view s) {
  if (s.empty()) return 0;
  const std::size_t len = sequence_length(static_cast<unsigned char>(s[0]));
  if (len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k)
    if (!is_continuation(static_cast<unsigned char>(s[k]))) return 0;
  return is_white_space(decode_at(s, 0, len)) ? len : 0;
}

}  // namespace pallwyn::vault
