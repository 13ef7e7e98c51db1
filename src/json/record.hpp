#pragma once
// Declarative readers, so a record reads like its table:
//
//   return read_record<KnownHost>(v, "KnownHost", Form::ObjectOrArray,
//                                 required("algorithm", &KnownHost::algorithm),
//                                 required("fingerprint", &KnownHost::fingerprint),
//                                 required("addedAt", &KnownHost::added_at));
//
// The rules every record follows: members in any order; keys compared byte for byte; unknown
// members skipped whatever their value; a known member given twice fails (only text parsed
// with parse_document can hold one twice); the first failing member fails the record; after
// the last member the required ones are checked in declaration order; defaults apply only to
// absent members, null being a wrong type unless the member is nullable. Form::ObjectOrArray
// also takes the positional form, an array of the values in declaration order that may stop
// early (trailing members then take their defaults).
//
// Readers are callables `Result<T>(const Value&)`; read<T> covers strings, booleans, integers
// checked against their width, floating point, any Json, vectors and optionals. Errors are
// AppError::Json with the reader's description and, for file text, the line and column.
#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "lib/error.hpp"
#include "lib/wiping.hpp"

namespace pallwyn::json {

template <class T>
struct ValueReader;  // static Result<T> read(const Value&)

template <class T>
Result<T> read(const Value& v) {
  return ValueReader<T>::read(v);
}

// read<T> as a callable object, the default reader of a member of type T.
template <class T>
struct Read {
  Result<T> operator()(const Value& v) const { return ValueReader<T>::read(v); }
};

// The T of a reader returning Result<T>.
template <class Reader>
using read_result_t = typename std::invoke_result_t<const Reader&, const Value&>::value_type;

template <>
struct ValueReader<std::string> {
  static Result<std::string> read(const Value& v);
};
// A password, passphrase or key: copied from the tree straight into its wiping text, so that no
// moved-from std::string on the stack keeps it (a short one inline).
template <>
struct ValueReader<SecretText> {
  static Result<SecretText> read(const Value& v);
};
template <>
struct ValueReader<bool> {
  static Result<bool> read(const Value& v);
};
// Any JSON value, null included.
template <>
struct ValueReader<Json> {
  static Result<Json> read(const Value& v);
};

namespace detail {

template <class T>
concept WholeNumber = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                      !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                      !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

}  // namespace detail

// A JSON integer inside T's range. Negative or too large: "invalid value: integer `-1`,
// expected u16". Written with a fraction or exponent (22.0, 2e1): a wrong type.
template <detail::WholeNumber T>
struct ValueReader<T> {
  static Result<T> read(const Value& v) {
    constexpr auto name = detail::integer_name<T>();
    const Json& j = v.json();
    if (j.is_number_unsigned()) {
      if (const auto n = j.get<std::uint64_t>(); std::in_range<T>(n)) return static_cast<T>(n);
      return fail(invalid_value(v, name));
    }
    if (j.is_number_integer()) {
      if (const auto n = j.get<std::int64_t>(); std::in_range<T>(n)) return static_cast<T>(n);
      return fail(invalid_value(v, name));
    }
    return fail(invalid_type(v, name));
  }
};

// Any JSON number.
template <std::floating_point T>
struct ValueReader<T> {
  static Result<T> read(const Value& v) {
    if (!v.json().is_number()) return fail(invalid_type(v, sizeof(T) == 4 ? "f32" : "f64"));
    return static_cast<T>(v.json().get<double>());
  }
};

// An array, each element read by `reader`; the first failing element fails the list.
template <class Reader>
auto read_list(const Value& v, const Reader& reader) -> Result<std::vector<read_result_t<Reader>>> {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<read_result_t<Reader>> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto item = reader(v.element(i));
    if (!item) return fail(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

template <class T>
struct ValueReader<std::vector<T>> {
  static Result<std::vector<T>> read(const Value& v) { return read_list(v, Read<T>{}); }
};

// An object used as a map from its keys; when a key repeats, the later member wins.
template <class Reader>
auto read_map(const Value& v, const Reader& reader)
    -> Result<std::map<std::string, read_result_t<Reader>>> {
  if (!v.is_object()) return fail(invalid_type(v, "a map"));
  std::map<std::string, read_result_t<Reader>> out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto item = reader(v.member(i));
    if (!item) return fail(std::move(item.error()));
    out.insert_or_assign(std::string(v.key(i)), std::move(*item));
  }
  return out;
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Null gives none; anything else goes to `inner` (which may itself answer an optional).
template <class Reader>
struct NullOr {
  Reader inner;
  using Inner = read_result_t<Reader>;
  using Out = std::conditional_t<is_optional<Inner>::value, Inner, std::optional<Inner>>;

  Result<Out> operator()(const Value& v) const {
    if (v.is_null()) return Out{};
    auto got = inner(v);
    if (!got) return fail(std::move(got.error()));
    return Out(std::move(*got));
  }
};

template <class T>
struct ValueReader<std::optional<T>> {
  static Result<std::optional<T>> read(const Value& v) { return NullOr<Read<T>>{{}}(v); }
};

// ---- Enumeration tags ----

template <class E>
struct Tag {
  std::string_view name;
  E value{};
};

namespace detail {
// A JSON string, or an object with exactly one member whose value is null: the tag's text.
Result<std::string_view> tag_text(const Value& v, std::string_view type_name);
AppError unknown_tag(const Value& v, std::string_view tag, std::span<const std::string_view> known);
}  // namespace detail

// The exact, case-sensitive tags of an enumeration in declaration order; used as a reader.
template <class E, std::size_t N>
struct TagSet {
  std::string_view type_name;
  std::array<Tag<E>, N> tags;

  Result<E> operator()(const Value& v) const {
    auto text = detail::tag_text(v, type_name);
    if (!text) return fail(std::move(text.error()));
    for (const auto& tag : tags) {
      if (tag.name == *text) return tag.value;
    }
    std::array<std::string_view, N> names;
    for (std::size_t i = 0; i < N; ++i) names[i] = tags[i].name;
    return fail(detail::unknown_tag(v, *text, names));
  }

  std::string_view name_of(E value) const {
    for (const auto& tag : tags) {
      if (tag.value == value) return tag.name;
    }
    return {};
  }
};

// make_tags<FtpSecurity>("FtpSecurity", {{"none", FtpSecurity::None}, ...})
template <class E, std::size_t N>
constexpr TagSet<E, N> make_tags(std::string_view type_name, const Tag<E> (&tags)[N]) {
  TagSet<E, N> set{type_name, {}};
  for (std::size_t i = 0; i < N; ++i) set.tags[i] = tags[i];
  return set;
}

// ---- Records ----

enum class Presence { Required, Defaulted, Nullable };

template <class R, class T, class Reader>
struct Field {
  std::string_view key;
  T R::*member;
  Reader reader;
  Presence presence;
  T fallback{};  // Defaulted only
};

template <class R, class T>
constexpr auto required(std::string_view key, T R::*member) {
  return Field<R, T, Read<T>>{key, member, {}, Presence::Required};
}
template <class R, class T, class Reader>
constexpr auto required(std::string_view key, T R::*member, Reader reader) {
  return Field<R, T, Reader>{key, member, std::move(reader), Presence::Required};
}

// Absent: `fallback`. Present null: a wrong type, like any other mismatch.
template <class R, class T, class U>
constexpr auto with_default(std::string_view key, T R::*member, U fallback) {
  return Field<R, T, Read<T>>{key, member, {}, Presence::Defaulted, T(std::move(fallback))};
}
template <class R, class T, class U, class Reader>
constexpr auto with_default(std::string_view key, T R::*member, U fallback, Reader reader) {
  return Field<R, T, Reader>{key, member, std::move(reader), Presence::Defaulted,
                             T(std::move(fallback))};
}

// Absent or null: none. `reader` reads the value when it is not null.
template <class R, class T>
constexpr auto nullable(std::string_view key, std::optional<T> R::*member) {
  return Field<R, std::optional<T>, NullOr<Read<T>>>{key, member, {}, Presence::Nullable};
}
template <class R, class T, class Reader>
constexpr auto nullable(std::string_view key, std::optional<T> R::*member, Reader reader) {
  return Field<R, std::optional<T>, NullOr<Reader>>{
      key, member, {std::move(reader)}, Presence::Nullable};
}

enum class Form {
  Object,         // a JSON object only
  ObjectOrArray,  // also the positional form
};

namespace detail {

template <class F, class... Fields>
void with_field(std::size_t index, F&& f, const Fields&... fields) {
  std::size_t i = 0;
  ((i++ == index ? (f(fields), 0) : 0), ...);
}

template <class R, class T, class Reader>
VoidResult read_member(R& out, const Field<R, T, Reader>& field, const Value& v) {
  auto got = field.reader(v);
  if (!got) return fail(std::move(got.error()));
  out.*field.member = std::move(*got);
  return {};
}

template <class R, class T, class Reader>
void fill_absent(R& out, const Field<R, T, Reader>& field) {
  if (field.presence == Presence::Defaulted) {
    if constexpr (std::is_copy_assignable_v<T>) {
      out.*field.member = field.fallback;
    } else {
      out.*field.member = T{};
    }
  } else {
    out.*field.member = T{};
  }
}

AppError missing_field(const Value& v, std::string_view key);
AppError duplicate_field(const Value& v, std::size_t member, std::string_view key);
AppError too_short(const Value& v, std::string_view record, std::size_t count);
AppError too_long(const Value& v, std::size_t count);
AppError not_a_record(const Value& v, std::string_view record);

}  // namespace detail

template <class R, class... Fields>
Result<R> read_record(const Value& v, std::string_view name, Form form, const Fields&... fields) {
  constexpr std::size_t kCount = sizeof...(Fields);
  R out{};
  std::array<bool, kCount> seen{};
  const bool positional = form == Form::ObjectOrArray && v.is_array();

  if (positional) {
    if (v.size() > kCount) return fail(detail::too_long(v, v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) {
      VoidResult r;
      detail::with_field(
          i, [&](const auto& f) { r = detail::read_member(out, f, v.element(i)); }, fields...);
      if (!r) return fail(std::move(r.error()));
      seen[i] = true;
    }
  } else if (v.is_object()) {
    const std::array<std::string_view, kCount> keys{fields.key...};
    for (std::size_t m = 0; m < v.size(); ++m) {
      const auto key = v.key(m);
      std::size_t k = 0;
      while (k < kCount && keys[k] != key) ++k;
      if (k == kCount) continue;
      if (seen[k]) return fail(detail::duplicate_field(v, m, key));
      VoidResult r;
      detail::with_field(
          k, [&](const auto& f) { r = detail::read_member(out, f, v.member(m)); }, fields...);
      if (!r) return fail(std::move(r.error()));
      seen[k] = true;
    }
  } else {
    return fail(detail::not_a_record(v, name));
  }

  std::optional<AppError> missing;
  std::size_t k = 0;
  (
      [&](const auto& f) {
        const std::size_t i = k++;
        if (missing || seen[i]) return;
        if (f.presence == Presence::Required) {
          missing =
              positional ? detail::too_short(v, name, kCount) : detail::missing_field(v, f.key);
        } else {
          detail::fill_absent(out, f);
        }
      }(fields),
      ...);
  if (missing) return fail(std::move(*missing));
  return out;
}

}  // namespace pallwyn::json
