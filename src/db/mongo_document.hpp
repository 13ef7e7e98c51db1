#pragma once
// A parsed shell value turned into a BSON document by the Extended JSON rules (canonical and
// relaxed wrappers alike), through libbson's reader.
#include <expected>
#include <string>

#include "db/mongo_rows.hpp"
#include "json/json.hpp"

namespace pallwyn::db {

// The document, or libbson's message for a wrapper it refuses, or "era esperado um documento
// { … }" for a value that is no document.
Result<BsonDoc> mongo_value_to_document(const Json& value);

}  // namespace pallwyn::db
