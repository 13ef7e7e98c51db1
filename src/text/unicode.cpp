#include "text/unicode.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

namespace pallwyn {
namespace {

// The C.UTF-8 locale's case tables, opened once and never changed: towlower of the global
// locale would depend on whatever locale the process happens to run in.
locale_t utf8_locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char32_t lower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  const locale_t loc = utf8_locale();
  if (loc == static_cast<locale_t>(0)) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t count_scalar_values(std::string_view utf8) {
  std::size_t n = 0;
  for_each_code_point(utf8, [&](char32_t) { ++n; });
  return n;
}

std::size_t white_space_length(std::string_view s) {
  if (s.empty()) return 0;
  const Utf8Char c = decode_utf8_at(s, 0);
  return c.valid && is_white_space(c.code_point) ? c.length : 0;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t len = white_space_length(s.substr(begin));
    if (len == 0) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // The last character starts at most three continuation bytes back.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           is_continuation(static_cast<unsigned char>(s[start])))
      --start;
    if (white_space_length(s.substr(start, end - start)) != end - start) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) {
  std::size_t cut = std::min(max_bytes, s.size());
  while (cut > 0 && cut < s.size() && is_continuation(static_cast<unsigned char>(s[cut]))) --cut;
  return s.substr(0, cut);
}

std::string lowercase_unicode(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = decode_utf8_at(utf8, i);
    if (c.valid) {
      append_utf8(out, lower(c.code_point));
    } else {
      out.append(utf8.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

}  // namespace pallwyn
