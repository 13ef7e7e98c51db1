#pragma once
// Launch arguments: the connection a launcher asks to open with "--open ID" or "--open=ID".
#include <optional>
#include <span>
#include <string>

namespace pallwyn {

// The value of the first "--open" option; the walk ends at the first such option, and an
// empty value gives none. The value is kept as it stands (blanks, leading dashes).
std::optional<std::string> parse_open_arg(std::span<const std::string> argv);

// The first call of the process answers parse_open_arg of `argv`; every later call answers
// none. The switch is process-wide (one launch per process) and flips atomically.
std::optional<std::string> take_startup_open(std::span<const std::string> argv);

}  // namespace pallwyn
