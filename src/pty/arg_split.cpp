#include "pty/arg_split.hpp"

#include <cstdint>

namespace pallwyn::pty {
namespace {

bool is_unicode_space(std::uint32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Length of the UTF-8 sequence at `s` and its code point; a malformed byte counts as one
// ordinary character so nothing is lost.
std::size_t next_char(std::string_view s, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len = b0 < 0x80           ? 1
                    : (b0 >> 5) == 0x6  ? 2
                    : (b0 >> 4) == 0xE  ? 3
                    : (b0 >> 3) == 0x1E ? 4
                                        : 0;
  if (len == 0 || len > s.size()) {
    cp = 0xFFFD;
    return 1;
  }
  cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b >> 6) != 0x2) {
      cp = 0xFFFD;
      return 1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

}  // namespace

std::vector<std::string> split_args(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  bool started = false;
  while (!text.empty()) {
    std::uint32_t cp = 0;
    const std::size_t len = next_char(text, cp);
    const std::string_view piece = text.substr(0, len);
    text.remove_prefix(len);
    if (cp == '"') {
      quoted = !quoted;
      started = true;
    } else if (!quoted && is_unicode_space(cp)) {
      if (started) {
        out.push_back(std::move(current));
        current.clear();
        started = false;
      }
    } else {
      current.append(piece);
      started = true;
    }
  }
  if (started) out.push_back(std::move(current));
  return out;
}

std::string_view trim_space(std::string_view text) {
  // Leading: walk forward over white space.
  while (!text.empty()) {
    std::uint32_t cp = 0;
    const std::size_t len = next_char(text, cp);
    if (!is_unicode_space(cp)) break;
    text.remove_prefix(len);
  }
  // Trailing: find the end of the last character that is not white space.
  std::size_t keep = 0;
  std::string_view rest = text;
  std::size_t pos = 0;
  while (!rest.empty()) {
    std::uint32_t cp = 0;
    const std::size_t len = next_char(rest, cp);
    pos += len;
    rest.remove_prefix(len);
    if (!is_unicode_space(cp)) keep = pos;
  }
  return text.substr(0, keep);
}

}  // namespace pallwyn::pty
