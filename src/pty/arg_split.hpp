#pragma once
// The one-line argument text of a local-shell record, split into arguments.
#include <string>
#include <string_view>
#include <vector>

namespace pallwyn::pty {

// White space (any Unicode white space) separates arguments outside double quotes; a double
// quote toggles quoting and is dropped; there is no escape character. `""` gives an empty
// argument, quoted pieces join the unquoted text around them, an open quote runs to the end.
std::vector<std::string> split_args(std::string_view text);

// `text` without the Unicode white space at either end.
std::string_view trim_space(std::string_view text);

}  // namespace pallwyn::pty
