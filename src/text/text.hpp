#pragma once
// Small text helpers shared by every module.
#include <charconv>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/utf8.hpp"

namespace pallwyn {

std::string_view trim_ascii_space(std::string_view s);

// Compares two secrets in a time that depends only on their length, not on where they differ.
bool same_secret(std::string_view a, std::string_view b);

// Decimal text of a number; floats in their shortest round-trip form.
template <class T>
requires std::is_arithmetic_v<T> std::string number_to_text(T v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, ec == std::errc() ? end : buf);
}

}  // namespace pallwyn
