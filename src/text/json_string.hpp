#pragma once
// A text as a JSON string literal for writers that build JSON by hand (export files, MongoDB
// cells): the escapes JSON requires, other characters as they are, and each malformed UTF-8
// sequence as U+FFFD so the output always parses.
#include <string>
#include <string_view>

namespace pallwyn {

void append_json_string(std::string& out, std::string_view text);

}  // namespace pallwyn
