#pragma once
// OurMongoFake's collections: documents in memory and the few commands the executor sends
// (find, insert, update, delete, aggregate, count, distinct, drop), with a small query language:
// equality and $eq/$ne/$gt/$gte/$lt/$lte/$in/$exists per field, $and/$or; sorts, inclusion and
// exclusion projections; $set/$inc/$unset and replacements; the stages $match, $sort, $skip,
// $limit, $project, $group (with $sum), $count and our own {$ourRange: n} ({i: 0} … {i: n-1}).
#include <bson/bson.h>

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

 private:
  std::map<std::string, std::vector<db::BsonDoc>> collections_;
};

}  // namespace pallwyn::test
