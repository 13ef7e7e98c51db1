#pragma once
// The SQLite driver: a database file on this computer, each statement of a text prepared and
// stepped in turn.
#include "db/connection.hpp"

namespace pallwyn::db {

Result<ConnectionPtr> open_sqlite(const DbConnectSettings& settings);

// The column's type from its declared type, else from the stored value's class ("NULL",
// "INTEGER", "REAL", "TEXT", "BLOB"); upper case.
std::string_view sqlite_type_name(const char* declared_type, int storage_class);

}  // namespace pallwyn::db
