#pragma once
// The MongoDB driver connection, on libmongoc: a client to one server and the database chosen
// at connect time. A statement is a command of the MongoDB shell language (mongo_shell_command):
// collection calls, db.runCommand/getCollectionNames, command documents, internal "@@" requests.
#include <mongoc/mongoc.h>

#include <memory>

#include "db/connection.hpp"

namespace pallwyn::db {

struct MongoUriFree {
  void operator()(mongoc_uri_t* u) const { mongoc_uri_destroy(u); }
};
using MongoUriPtr = std::unique_ptr<mongoc_uri_t, MongoUriFree>;

// The connection's URI, built through the driver's setters from a refused-unless-plain host
// (IPv6 in brackets): time-outs, application name, direct connection, credential and TLS.
Result<MongoUriPtr> make_mongo_uri(const DbConnectSettings& s);

Result<ConnectionPtr> open_mongo(const DbConnectSettings& s);

}  // namespace pallwyn::db
