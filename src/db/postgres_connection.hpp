#pragma once
// The PostgreSQL driver on libpq: simple-query protocol, values in text form, one row at a time.
#include "db/connection.hpp"

namespace pallwyn::db {

Result<ConnectionPtr> open_postgres(const DbConnectSettings& settings);

// libpq's name of a built-in type, lower case ("int4", "int4[]", "tstzrange"); "unknown"
// for a type outside the built-in set.
std::string_view postgres_type_name(unsigned oid);

}  // namespace pallwyn::db
