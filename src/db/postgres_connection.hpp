#pragma once
// The PostgreSQL driver on libpq: simple-query protocol, values in text form, one row at a time.
#include "db/connection.hpp"

namespace pallwyn::db {

Result<ConnectionPtr> open_postgres(const DbConnectSettings& settings);

// libpq's name of a built-in type, lower case ("int4", "int4[]", "tstzrange"); "unknown"
// for a type outside the built-in set.
std::string_view postgres_type_name(unsigned oid);

// libpq's text of a failed connect reduced to the server's own message when the server refused
// it ("password authentication failed for user \"x\""); a client-side failure (refused port,
// unknown host, TLS) keeps the client's text.
std::string postgres_connect_error_text(std::string_view text);

}  // namespace pallwyn::db
