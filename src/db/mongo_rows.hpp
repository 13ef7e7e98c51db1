#pragma once
// MongoDB results as rows: the columns fixed from a first batch of up to 500 documents (every
// top-level key in order of appearance), each later document cut to them; the text of a value
// and the type label of a column.
#include <bson/bson.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "db/rows.hpp"

namespace pallwyn::db {

inline constexpr std::size_t kMongoFirstBatch = 500;

// "double", "string", "array", "document", "bool", "null", "regex", "int32", "int64",
// "timestamp", "binary", "objectid", "date", "decimal", else "other".
std::string_view bson_type_label(bson_type_t type);

// None for null; strings as they are; numbers, ObjectIds, dates and decimals in their plain
// forms; everything else as compact relaxed Extended JSON.
Cell mongo_cell_text(const bson_iter_t& value);

// A document of our own, destroyed with its holder. (bson_t itself is over-aligned, which a
// template argument would not keep, so it never is one.)
class BsonDoc {
 public:
  BsonDoc() = default;
  explicit BsonDoc(bson_t* doc) : doc_(doc) {}
  BsonDoc(BsonDoc&& o) noexcept : doc_(o.doc_) { o.doc_ = nullptr; }
  BsonDoc& operator=(BsonDoc&& o) noexcept {
    std::swap(doc_, o.doc_);
    return *this;
  }
  BsonDoc(const BsonDoc&) = delete;
  BsonDoc& operator=(const BsonDoc&) = delete;
  ~BsonDoc() {
    if (doc_) bson_destroy(doc_);
  }
  bson_t* get() const { return doc_; }
  explicit operator bool() const { return doc_ != nullptr; }

 private:
  bson_t* doc_ = nullptr;
};

// One read of a source: the document, or none at the end. It stays valid until the next read.
struct NextDocument {
  const bson_t* doc = nullptr;
};

// The next document or the driver's error text.
using DocumentSource = std::function<Result<NextDocument>()>;

// Streams the documents into the sink; sets header_sent and stopped of `outcome`.
VoidResult mongo_documents_to_rows(const DocumentSource& next, RowSink& sink,
                                   StatementOutcome& outcome);

}  // namespace pallwyn::db
