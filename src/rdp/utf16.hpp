#pragma once
// UTF-16 (the protocol's text) to and from UTF-8.
#include <string>
#include <string_view>

namespace pallwyn::rdp {

// `valid` is false for unpaired surrogates, unless `lossy` replaces them with U+FFFD.
std::string utf16_to_utf8(std::u16string_view s, bool* valid, bool lossy = false);
// Each malformed piece of UTF-8 becomes one U+FFFD (the rule of text/utf8.hpp).
std::u16string utf8_to_utf16(std::string_view s);

}  // namespace pallwyn::rdp
