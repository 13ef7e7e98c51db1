#pragma once
// The texts of SQL Server values as FreeTDS's DB-Library hands them over (dbdata), and the TDS
// type names of result columns. No I/O: the layouts are DB-Library's own structures.
#include <string>
#include <string_view>

#include "db/rows.hpp"
#include "db/value_text.hpp"

namespace pallwyn::db {

// The column's TDS type name in lower case, from DB-Library's type of it (dbcoltype), which
// names nullable integer and float columns by their size. DB-Library hands character columns
// over converted, so national and single-byte kinds share their names ("bigvarchar", "text").
std::string_view sqlserver_type_name(int value_type, bool nullable);

// The server's name of a column type from FreeTDS's declaration of it ("NVARCHAR(50)",
// "DECIMAL(5,3)"): the name alone, lower case ("nvarchar", "decimal"); empty when the
// declaration names nothing.
std::string sqlserver_declared_type_name(std::string_view declaration);

// One value of DB-Library type `value_type` (dbcoltype); none for NULL (`data` null).
Cell sqlserver_cell_text(int value_type, const unsigned char* data, int length);

}  // namespace pallwyn::db
