#pragma once
// OurMongoFake's collections: documents in memory and the few commands the executor sends
// (find, insert, update, delete, aggregate, count, distinct, drop), with a small query language:
// equality and $eq/$ne/$gt/$gte/$lt/$lte/$in/$exists per field, $and/$or; sorts, inclusion and
// exclusion projections; $set/$inc/$unset and replacements; the stages $match, $sort, $skip,
// $limit, $project, $group (with $sum), $count and our own {$ourRange: n} ({i: 0} … {i: n-1}).
// A find or aggregate answers its first batch (the command's batch size, else 101 documents)
// and keeps the rest under a cursor id for getMore (its batch size, else up to 16 MiB);
// killCursors drops them.
#include <bson/bson.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/mongo_rows.hpp"

namespace pallwyn::test {

// OP_MSG document sequences (kind 1) by identifier.
using MongoSequences = std::map<std::string, std::vector<db::BsonDoc>>;

class MongoFakeStore {
 public:
  MongoFakeStore();
  // The reply to a collection command, or none when `name` is not one.
  std::optional<db::BsonDoc> answer(const std::string& name, const bson_t* command,
                                    const MongoSequences& sequences);
  std::vector<db::BsonDoc>* collection(const std::string& name);
  int get_mores() const { return get_mores_; }
  std::size_t open_cursors() const { return cursors_.size(); }

 private:
  struct OpenCursor {
    std::string ns;
    std::vector<db::BsonDoc> docs;
    std::size_t next = 0;  // the first one not yet sent
  };
  db::BsonDoc open_cursor(const std::string& ns, std::vector<db::BsonDoc> docs, std::size_t first);

  std::map<std::string, std::vector<db::BsonDoc>> collections_;
  std::map<std::int64_t, OpenCursor> cursors_;
  std::int64_t next_cursor_ = 7001;
  int get_mores_ = 0;
};

}  // namespace pallwyn::test
