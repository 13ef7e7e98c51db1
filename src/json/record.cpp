#include "json/record.hpp"

#include "text/text.hpp"

namespace pallwyn::json {

Result<std::string> ValueReader<std::string>::read(const Value& v) {
  if (!v.json().is_string()) return fail(invalid_type(v, "a string"));
  // Copied into the result itself: a temporary moved from would stay on the stack.
  return Result<std::string>(std::in_place, v.json().get_ref<const std::string&>());
}

Result<SecretText> ValueReader<SecretText>::read(const Value& v) {
  if (!v.json().is_string()) return fail(invalid_type(v, "a string"));
  return Result<SecretText>(std::in_place, v.json().get_ref<const std::string&>());
}

Result<bool> ValueReader<bool>::read(const Value& v) {
  if (!v.json().is_boolean()) return fail(invalid_type(v, "a boolean"));
  return v.json().get<bool>();
}

Result<Json> ValueReader<Json>::read(const Value& v) { return v.json(); }

namespace detail {

Result<std::string_view> tag_text(const Value& v, std::string_view type_name) {
  const Json& j = v.json();
  if (j.is_string()) return std::string_view(j.get_ref<const std::string&>());
  if (j.is_object()) {
    if (v.size() != 1) {
      return fail(v.error("invalid length " + number_to_text(v.size()) +
                          ", expected map with a single key"));
    }
    if (const Value inner = v.member(0); !inner.is_null()) {
      return fail(invalid_type(inner, "unit variant"));
    }
    return v.key(0);
  }
  return fail(invalid_type(v, "enum " + std::string(type_name)));
}

AppError unknown_tag(const Value& v, std::string_view tag,
                     std::span<const std::string_view> known) {
  std::string message = "unknown variant `" + std::string(tag) + "`, expected ";
  if (known.size() == 1) {
    message += "`" + std::string(known[0]) + "`";
  } else {
    message += "one of ";
    for (std::size_t i = 0; i < known.size(); ++i) {
      if (i > 0) message += ", ";
      message += "`" + std::string(known[i]) + "`";
    }
  }
  return v.error(message);
}

AppError missing_field(const Value& v, std::string_view key) {
  return v.error("missing field `" + std::string(key) + "`");
}

AppError duplicate_field(const Value& v, std::size_t member, std::string_view key) {
  return v.key_error(member, "duplicate field `" + std::string(key) + "`");
}

AppError too_short(const Value& v, std::string_view record, std::size_t count) {
  return v.error("invalid length " + number_to_text(v.size()) + ", expected struct " +
                 std::string(record) + " with " + number_to_text(count) + " elements");
}

AppError too_long(const Value& v, std::size_t count) {
  return v.error("invalid length " + number_to_text(count) + ", expected fewer elements in array");
}

AppError not_a_record(const Value& v, std::string_view record) {
  return invalid_type(v, "struct " + std::string(record));
}

}  // namespace detail
}  // namespace pallwyn::json
