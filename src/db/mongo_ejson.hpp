#pragma once
// Our writer of MongoDB's relaxed Extended JSON (version 2), compact: no white space, keys in
// document order, invalid UTF-8 replaced. Nesting past kMaxEjsonDepth is written as "…".
#include <bson/bson.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pallwyn::db {

inline constexpr std::size_t kMaxEjsonDepth = 200;

// One value (the iterator's current element).
std::string relaxed_extended_json(const bson_iter_t& value);

// A whole document as an object.
std::string relaxed_extended_json(const bson_t& document);

// RFC 3339 in UTC, "Z", milliseconds only when not zero; none outside the years 0 to 9999.
std::optional<std::string> rfc3339_utc(std::int64_t millis);

// A date as the MongoDB shell shows it: the RFC 3339 text within the years 0 to 9999, beyond
// them the expanded year of JavaScript's Date ("+010000-01-01T00:00:00.000Z",
// "-000001-…"), and "Invalid Date" past the range a JavaScript Date can hold.
std::string shell_date_text(std::int64_t millis);

}  // namespace pallwyn::db
