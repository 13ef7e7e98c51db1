#pragma once
// A text as a JSON string literal for writers that build JSON by hand (export files, MongoDB
// cells, large answers): the escapes JSON requires, other characters as they are, and each
// malformed UTF-8 sequence as U+FFFD so the output always parses.
#include <cstddef>
#include <string>
#include <string_view>

namespace pallwyn {

void append_json_string(std::string& out, std::string_view text);

// The same for a text already known to be UTF-8 (a checked database cell): runs without an
// escape are copied whole.
void append_valid_json_string(std::string& out, std::string_view utf8);

// Room a writer of a large JSON answer reserves beyond its text, so that what goes in front of
// the answer on its way to the page ("r" and the call's number) is added without moving it.
inline constexpr std::size_t kAnswerFraming = 32;

// The bytes append_valid_json_string writes for `utf8`, quotes included.
std::size_t json_string_size(std::string_view utf8);

}  // namespace pallwyn
