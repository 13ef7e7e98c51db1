#pragma once
// A read-only view of one JSON value. A value parsed from a file also knows where it ended in
// the text, so the errors of record readers can name the line and column; a value that came
// from the page (already parsed) has no position and its errors carry none.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::json {

// Line from 1; column counts the bytes of that line up to and including the last one read
// (0 at the start of a line).
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// Offsets into the source text, laid out like the Json tree: where each value ends (just past
// its last byte) and, for object members, where each key ends.
struct SourceNode {
  std::size_t end = 0;
  std::vector<std::size_t> key_ends;  // objects: one per member, in document order
  std::vector<SourceNode> children;   // array elements or object members, in document order
};

class LineIndex {
 public:
  LineIndex() = default;
  explicit LineIndex(std::string_view text);
  TextPosition position(std::size_t offset) const;

 private:
  std::vector<std::size_t> line_starts_{0};
};

class Value {
 public:
  explicit Value(const Json& json) : json_(&json) {}
  Value(const Json& json, const SourceNode* source, const LineIndex* lines)
      : json_(&json), source_(source), lines_(lines) {}

  const Json& json() const { return *json_; }
  bool is_null() const { return json_->is_null(); }
  bool is_object() const { return json_->is_object(); }
  bool is_array() const { return json_->is_array(); }

  // Elements of an array or members of an object (repeated keys included); 0 for scalars.
  std::size_t size() const;
  Value element(std::size_t i) const;         // array, i < size()
  std::string_view key(std::size_t i) const;  // object, i < size()
  Value member(std::size_t i) const;          // object, i < size()
  // The last member with this key (a later repeated member wins); none when absent.
  std::optional<Value> find(std::string_view key) const;

  std::optional<TextPosition> position() const;
  std::optional<TextPosition> key_position(std::size_t i) const;

  // AppError::Json with the message, followed by " at line L column C" when the place is known.
  AppError error(std::string_view message) const;
  AppError key_error(std::size_t i, std::string_view message) const;

 private:
  const Json::object_t::Container& members() const;

  const Json* json_;
  const SourceNode* source_ = nullptr;
  const LineIndex* lines_ = nullptr;
};

// How errors name a value found: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe(const Json& value);
// "invalid type: <found>, expected <expected>".
AppError invalid_type(const Value& value, std::string_view expected);
// "invalid value: <found>, expected <expected>" (a number outside the expected width).
AppError invalid_value(const Value& value, std::string_view expected);

// Appends " at line L column C".
std::string with_position(std::string_view message, TextPosition at);

}  // namespace pallwyn::json
