#pragma once
// One collection call of the MongoDB shell language carried out with libmongoc on the session's
// database: reads stream as rows (mongo_rows), writes report their counts as `affected`.
// Blocking, on the connection's one owner.
#include <mongoc/mongoc.h>

#include <atomic>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "db/mongo_rows.hpp"
#include "db/mongo_shell_command.hpp"
#include "db/rows.hpp"

namespace pallwyn::db {

// An aggregation's documents held before any row goes out.
inline constexpr std::size_t kMongoAggregationBuffer = 200'000;

// Reads up to `limit` documents (no more are read); a failed read gives its text.
Result<std::vector<BsonDoc>> read_document_buffer(const DocumentSource& next, std::size_t limit);

// `cancelled` is read before each request and between cursor documents.
VoidResult execute_mongo_command(mongoc_client_t* client, const std::string& database,
                                 const MongoCollectionCall& call, RowSink& sink,
                                 StatementOutcome& outcome, const std::atomic<bool>& cancelled);

}  // namespace pallwyn::db
