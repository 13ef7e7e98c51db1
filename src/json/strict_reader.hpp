#pragma once
// The one reader for JSON text from files: one value, white space around it and nothing after
// it; integers (signed and unsigned) stay apart from floats; every error is AppError::Json and
// ends with " at line L column C".
#include <cstddef>
#include <string_view>

#include "json/json.hpp"
#include "json/value.hpp"
#include "lib/error.hpp"

namespace pallwyn::json {

// Deeper nesting than this is refused, so no reader or destructor recurses without bound.
inline constexpr std::size_t kMaxDepth = 128;

// A parsed text with the place of every value, for record readers. Objects keep every member
// in document order, a repeated key included, so a record reader can refuse a repeated known
// member and a map reader can let the later one win. Values borrow from the document.
class Document {
 public:
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  Value root() const { return {json_, &source_, &lines_}; }
  // The tree as parsed; its objects may hold a key twice (see above).
  const Json& json() const { return json_; }
  // Overwrites every text of the tree (json/wipe.hpp), for documents that held secrets.
  void wipe_strings();

 private:
  friend Result<Document> parse_document(std::string_view text);
  Document() = default;

  Json json_;
  SourceNode source_;
  LineIndex lines_;
};

Result<Document> parse_document(std::string_view text);

// A plain tree for callers that read no records: a key repeated inside one object is refused.
Result<Json> parse_strict(std::string_view text);

// A bound on how many values (scalars, arrays and objects; keys not counted) a text may hold.
// A text within a byte cap can still be millions of tiny values, each costing far more in the
// tree than its two bytes of text; the reader stops at the first value past the bound, before
// building it, and says so in `reached`.
struct ValueLimit {
  std::size_t max_values = 0;
  bool reached = false;
};

// parse_strict with the values bounded.
Result<Json> parse_strict(std::string_view text, ValueLimit& limit);

}  // namespace pallwyn::json
