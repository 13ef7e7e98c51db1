#include "rdp/utf16.hpp"

#include "text/utf8.hpp"

namespace pallwyn::rdp {

std::string utf16_to_utf8(std::u16string_view s, bool* valid, bool lossy) {
  std::string out;
  *valid = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        if (!lossy) {
          *valid = false;
          return {};
        }
        cp = kReplacement;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      if (!lossy) {
        *valid = false;
        return {};
      }
      cp = kReplacement;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  for (const Utf8Char c : Utf8View(s)) {
    char32_t cp = c.code_point;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace pallwyn::rdp
