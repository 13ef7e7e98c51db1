#pragma once
// Unicode helpers for texts that users type: scalar counts and White_Space trimming.
#include <cstddef>
#include <string_view>

namespace pallwyn::vault {

// Unicode scalar values in valid UTF-8 (bytes that do not continue a sequence).
std::size_t count_scalar_values(std::string_view utf8);

// Removes characters with the Unicode White_Space property at both ends.
std::string_view trim_white_space(std::string_view utf8);

// Bytes of the White_Space character that `utf8` begins with; 0 when it begins otherwise.
std::size_t white_space_length(std::string_view utf8);

}  // namespace pallwyn::vault
