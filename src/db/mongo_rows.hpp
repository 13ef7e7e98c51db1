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

#include "db/rows.hpp"

namespace pallwyn::db {

inline constexpr std::size_t kMongoFirstBatch = 500;

// "double", "string", "array", "document", "bool", "null", "regex", "int32", "int64",
// "timestamp", "binary", "objectid", "date", "decimal", else "other".
std::string_view bson_type_label(bson_type_t type);

// None for null; strings as they are; numbers, ObjectIds, dates and decimals in their plain
// forms; everything else as compact relaxed Extended JSON.
Cell mongo_cell_text(const bson_iter_t& value);

// The next document (null at the end) or the driver's error text. A document stays valid
// until the next call.
using DocumentSource = std::function<std::expected<const bson_t*, std::string>()>;

// Streams the documents into the sink; sets header_sent and stopped of `outcome`.
std::expected<void, std::string> mongo_documents_to_rows(const DocumentSource& next, RowSink& sink,
                                                         StatementOutcome& outcome);

}  // namespace pallwyn::db
