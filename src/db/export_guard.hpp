#pragma once
// What an export may run: the statement that makes the export connection read-only, and for
// SQL Server and MongoDB, whose connections cannot be made so, a guard that lets only reading
// statements through. I/O-free.
#include <string>
#include <string_view>

#include "db/settings.hpp"
#include "lib/error.hpp"

namespace pallwyn::db {

// Run first on every export connection; MongoDB's "@@noop" runs nothing.
std::string_view read_only_session_statement(DbEngine engine);

// SQL Server: the first word of the statement, with quoted parts and comments taken out, is
// SELECT or WITH, and no word is one of the writing words (insert, into, exec, ...).
VoidResult sqlserver_export_guard(std::string_view statement);

// MongoDB: a listing ("show dbs", "show collections", ...), an internal "@@" command, or a
// command document whose first key is a reading command, without "$out" or "$merge".
VoidResult mongo_export_guard(std::string_view statement);

// Whether the guard applies, and the check itself; other engines pass.
VoidResult export_guard(DbEngine engine, std::string_view statement);

}  // namespace pallwyn::db
