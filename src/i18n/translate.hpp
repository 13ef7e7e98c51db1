#pragma once
// Portuguese messages, translated to English when the user chose English.
#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/text.hpp"

namespace pallwyn {

// Language flag: true only after set_language("en").
void set_language(std::string_view lang);
bool language_is_english();

// The catalogue's English text for `message` when English is on, else `message` itself.
// The result views either the catalogue (lives for the process) or `message`.
std::string_view translate(std::string_view message);

// Replaces each "{}" in order; leftover "{}" stay, surplus values are ignored.
std::string fill_placeholders(std::string_view tmpl,
                              std::initializer_list<std::string_view> values);

// Whole catalogue as parsed (exposed for the lint test).
std::string_view catalogue_text();

namespace detail {
inline std::string_view as_text(std::string_view s, std::string&) { return s; }
inline std::string_view as_text(const std::string& s, std::string&) { return s; }
inline std::string_view as_text(const char* s, std::string&) { return s; }
template <class T>
requires(std::is_arithmetic_v<T> && !std::same_as<T, bool> &&
         !std::same_as<T, char>) std::string_view as_text(T v, std::string& buf) {
  buf = number_to_text(v);
  return buf;
}
}  // namespace detail

// translate, then fill: the catalogue is looked up with the template, never the filled text.
template <class... Args>
std::string tr(std::string_view tmpl, const Args&... args) {
  std::string bufs[sizeof...(Args) + 1];
  std::size_t i = 0;
  return fill_placeholders(translate(tmpl), {detail::as_text(args, bufs[i++])...});
}

}  // namespace pallwyn
