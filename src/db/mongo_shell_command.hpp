#pragma once
// The subset of the MongoDB shell language a MongoDB tab accepts: db.<collection>.<method>(…)
// with .limit/.skip/.sort, db.getCollection("…"), db.runCommand(…), db.getCollectionNames(),
// command documents, "show dbs"/"show collections" and internal "@@" requests. It only parses:
// no connection, no method check against a server, no BSON.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/mongo_shell_value.hpp"

namespace pallwyn::db {

struct MongoCollectionCall {
  std::string collection;
  std::string method;  // the first call, as written; the executor decides what exists
  std::vector<Json> args;
  std::optional<std::int64_t> limit;
  std::optional<std::uint64_t> skip;
  std::optional<Json> sort;
};

// "databases", "collections", or what follows "@@" (trimmed, case kept).
struct MongoInternal {
  std::string name;
};

struct MongoCommandDocument {
  Json document;
};

// runCommand or getCollectionNames.
struct MongoDatabaseCall {
  std::string method;
  std::vector<Json> args;
};

using MongoCommand =
    std::variant<MongoCollectionCall, MongoInternal, MongoCommandDocument, MongoDatabaseCall>;

std::expected<MongoCommand, MongoParseError> parse_mongo_command(std::string_view text);

}  // namespace pallwyn::db
