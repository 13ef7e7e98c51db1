#include "json/value.hpp"

#include <algorithm>

#include "text/text.hpp"

namespace pallwyn::json {

LineIndex::LineIndex(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') line_starts_.push_back(i + 1);
  }
}

TextPosition LineIndex::position(std::size_t offset) const {
  // The line holding the last byte read: a newline just read puts us at column 0 of the next.
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const auto line = static_cast<std::size_t>(it - line_starts_.begin());
  return {line, offset - line_starts_[line - 1]};
}

std::size_t Value::size() const {
  if (json_->is_array() || json_->is_object()) return json_->size();
  return 0;
}

const Json::object_t::Container& Value::members() const {
  return json_->get_ref<const Json::object_t&>();
}

Value Value::element(std::size_t i) const {
  const auto& array = json_->get_ref<const Json::array_t&>();
  return {array[i], source_ ? &source_->children[i] : nullptr, lines_};
}

std::string_view Value::key(std::size_t i) const { return members()[i].first; }

Value Value::member(std::size_t i) const {
  return {members()[i].second, source_ ? &source_->children[i] : nullptr, lines_};
}

std::optional<Value> Value::find(std::string_view key) const {
  if (!json_->is_object()) return std::nullopt;
  const auto& list = members();
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list[i].first == key) return member(i);
  }
  return std::nullopt;
}

std::optional<TextPosition> Value::position() const {
  if (!source_ || !lines_) return std::nullopt;
  return lines_->position(source_->end);
}

std::optional<TextPosition> Value::key_position(std::size_t i) const {
  if (!source_ || !lines_ || i >= source_->key_ends.size()) return std::nullopt;
  return lines_->position(source_->key_ends[i]);
}

std::string with_position(std::string_view message, TextPosition at) {
  std::string out(message);
  out += " at line ";
  out += number_to_text(at.line);
  out += " column ";
  out += number_to_text(at.column);
  return out;
}

AppError Value::error(std::string_view message) const {
  if (auto at = position()) return AppError::json(with_position(message, *at));
  return AppError::json(std::string(message));
}

AppError Value::key_error(std::size_t i, std::string_view message) const {
  if (auto at = key_position(i)) return AppError::json(with_position(message, *at));
  return error(message);
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + number_to_text(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + number_to_text(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: {
      auto text = number_to_text(value.get<double>());
      // Keep floats recognisable: 22.0 must not read like the integer 22.
      if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "value";
}

AppError invalid_type(const Value& value, std::string_view expected) {
  return value.error("invalid type: " + describe(value.json()) + ", expected " +
                     std::string(expected));
}

AppError invalid_value(const Value& value, std::string_view expected) {
  return value.error("invalid value: " + describe(value.json()) + ", expected " +
                     std::string(expected));
}

}  // namespace pallwyn::json
