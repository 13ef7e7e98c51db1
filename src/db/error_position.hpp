#pragma once
// Where in a statement the server put its error, as the page marks it: characters (code
// points) from 1, like PostgreSQL's statement position.
#include <cstddef>
#include <optional>
#include <string_view>

namespace pallwyn::db {

// PostgreSQL's PG_DIAG_STATEMENT_POSITION text; none when absent or not a number above 0.
std::optional<std::size_t> postgres_error_position(const char* field);

// MySQL and MariaDB give no position field; a syntax error (1064) ends its message with
// "near '<the statement from the error on, cut>' at line <n>". The fragment is looked for from
// the start of that line of `statement`; none when the message has no such end or the
// fragment is not there.
std::optional<std::size_t> mysql_error_position(std::string_view statement,
                                                std::string_view message);

}  // namespace pallwyn::db
