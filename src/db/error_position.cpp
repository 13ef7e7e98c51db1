#include "db/error_position.hpp"

#include <charconv>
#include <string>

#include "text/unicode.hpp"

namespace pallwyn::db {
namespace {

// Characters in `bytes` (UTF-8), plus one: the position of the character just after them.
std::size_t characters_before(std::string_view bytes) { return count_scalar_values(bytes) + 1; }

std::optional<std::size_t> positive_number(std::string_view text) {
  std::size_t value = 0;
  const auto* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || at != end || value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::size_t> postgres_error_position(const char* field) {
  if (!field) return std::nullopt;
  return positive_number(field);
}

std::optional<std::size_t> mysql_error_position(std::string_view statement,
                                                std::string_view message) {
  constexpr std::string_view kNear = "near '";
  constexpr std::string_view kAtLine = "' at line ";
  const auto near = message.find(kNear);
  const auto at_line = message.rfind(kAtLine);
  if (near == std::string_view::npos || at_line == std::string_view::npos || at_line < near)
    return std::nullopt;
  auto line = positive_number(message.substr(at_line + kAtLine.size()));
  if (!line) return std::nullopt;
  std::string_view fragment = message.substr(near + kNear.size(), at_line - near - kNear.size());
  std::size_t line_start = 0;
  for (std::size_t l = 1; l < *line; ++l) {
    const auto nl = statement.find('\n', line_start);
    if (nl == std::string_view::npos) return std::nullopt;
    line_start = nl + 1;
  }
  // The server cuts the fragment (at 80 characters) and may cut inside a character.
  while (!fragment.empty() && (static_cast<unsigned char>(fragment.back()) & 0x80)) {
    fragment.remove_suffix(1);
  }
  if (fragment.empty()) {
    // The error is at the end: the last character that is not white space.
    auto last = statement.find_last_not_of(" \t\r\n;");
    if (last == std::string_view::npos) return std::nullopt;
    return characters_before(statement.substr(0, last));
  }
  const auto found = statement.find(fragment, line_start);
  if (found == std::string_view::npos) return std::nullopt;
  return characters_before(statement.substr(0, found));
}

}  // namespace pallwyn::db
