#pragma once
// The MySQL and MariaDB driver on MariaDB Connector/C: the text protocol, rows read as they
// arrive, several statements in one text allowed.
#include "db/connection.hpp"

namespace pallwyn::db {

Result<ConnectionPtr> open_mysql(const DbConnectSettings& settings);

// The type name of a column from its type code, flags and display length, upper case as the
// client names it (the runner lower-cases it).
std::string_view mysql_type_name(int type, unsigned flags, unsigned long length);

}  // namespace pallwyn::db
