#pragma once
// An xlsx workbook read back by Debian's Python and its standard library (xlsx_cells.py), so
// the check does not share code with the writer: the first sheet's name and its cells.
#include <filesystem>

#include "json/json.hpp"

namespace pallwyn::test {

// {"sheet": name, "rows": [[[value, "s"|"n", bold] or null, ...], ...]}; a failure to read
// fails the current test and gives null.
Json read_xlsx(const std::filesystem::path& path);

}  // namespace pallwyn::test
