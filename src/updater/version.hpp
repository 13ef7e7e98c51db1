#pragma once
// Release versions: three dot-separated numbers, a suffix after "-" ignored when comparing.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pallwyn::updater {

struct Version {
  std::array<std::uint64_t, 3> parts{};
  auto operator<=>(const Version&) const = default;
};

// "1.2.3", "1.2.3-beta.1"; none for anything else (missing parts, signs, spaces, overflow).
std::optional<Version> parse_version(std::string_view text);

}  // namespace pallwyn::updater
