#include "updater/version.hpp"

#include <charconv>

namespace pallwyn::updater {

std::optional<Version> parse_version(std::string_view text) {
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    text = text.substr(0, dash);
  }
  Version v;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (std::size_t i = 0; i < v.parts.size(); ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    // from_chars takes no sign or space for unsigned types; it also refuses overflow.
    if (at == end || *at < '0' || *at > '9') return std::nullopt;
    auto [next, ec] = std::from_chars(at, end, v.parts[i]);
    if (ec != std::errc()) return std::nullopt;
    at = next;
  }
  if (at != end) return std::nullopt;
  return v;
}

}  // namespace pallwyn::updater
