#pragma once
// Unicode helpers for texts that people type: White_Space, scalar counts and lower-casing.
// Malformed UTF-8 is read through the one decoder (text/utf8.hpp).
#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf8.hpp"

namespace pallwyn {

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// Characters of `utf8`, each malformed sequence counting as the one U+FFFD it decodes to.
std::size_t count_scalar_values(std::string_view utf8);

// Removes characters with the White_Space property at both ends.
std::string_view trim_white_space(std::string_view utf8);

// Bytes of the White_Space character that `utf8` begins with; 0 when it begins otherwise.
std::size_t white_space_length(std::string_view utf8);

// The longest start of `utf8` of at most `max_bytes` bytes that does not end inside a
// character.
std::string_view utf8_prefix(std::string_view utf8, std::size_t max_bytes);

// Simple (one character to one character) lower-casing of host names and prompt texts.
// Malformed sequences are kept as they are.
std::string lowercase_unicode(std::string_view utf8);

}  // namespace pallwyn
