#pragma once
// The one UTF-8 decoder and encoder of the back end. A malformed sequence decodes the way the
// Encoding Standard's UTF-8 decoder does: each maximal subpart of it becomes one U+FFFD, and a
// byte that cannot continue the sequence starts the next one.
#include <cstddef>
#include <string>
#include <string_view>

namespace pallwyn {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Utf8Char {
  char32_t code_point;  // U+FFFD when !valid
  std::size_t length;   // bytes read, at least 1
  bool valid;
};

// The character that starts at bytes[i]; i must be inside `bytes`.
inline Utf8Char decode_utf8_at(std::string_view bytes, std::size_t i) {
  const unsigned b0 = static_cast<unsigned char>(bytes[i]);
  if (b0 < 0x80) return {static_cast<char32_t>(b0), 1, true};
  int needed = 0;
  char32_t cp = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;  // no surrogates
    needed = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    needed = 3;
    cp = b0 & 0x07;
  } else {
    return {kReplacement, 1, false};
  }
  std::size_t n = 1;
  for (int k = 0; k < needed; ++k, ++n) {
    if (i + n >= bytes.size()) return {kReplacement, n, false};
    const unsigned b = static_cast<unsigned char>(bytes[i + n]);
    if (b < lower || b > upper) return {kReplacement, n, false};
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, n, true};
}

// Calls sink(code_point) for each character of `bytes`, U+FFFD for each malformed sequence.
// Returns the number of replacements made.
template <class Sink>
std::size_t for_each_code_point(std::string_view bytes, Sink&& sink) {
  std::size_t errors = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = decode_utf8_at(bytes, i);
    if (!c.valid) ++errors;
    sink(c.code_point);
    i += c.length;
  }
  return errors;
}

inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

inline std::string utf8_of(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

// Valid UTF-8 passes unchanged; each malformed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The code points of `bytes`, U+FFFD for each malformed sequence.
std::u32string decode_utf8(std::string_view bytes);

}  // namespace pallwyn
