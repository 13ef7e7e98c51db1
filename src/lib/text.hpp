#pragma once
// Small text helpers shared by every module.
#include <charconv>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace pallwyn {

// Valid UTF-8 passes unchanged; each invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

std::string_view trim_ascii_space(std::string_view s);

// Decimal text of a number; floats in their shortest round-trip form.
template <class T>
  requires std::is_arithmetic_v<T>
std::string number_to_text(T v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, ec == std::errc() ? end : buf);
}

}  // namespace pallwyn
