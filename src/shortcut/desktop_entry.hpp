#pragma once
// Desktop Entry files that start the program on one connection, and the file names they get.
#include <string>
#include <string_view>

namespace pallwyn::shortcut {

// The nine characters that file systems or desktops refuse, and the C0/C1 controls, become "_".
std::string sanitize_file_name(std::string_view name);

// The sanitised name without surrounding Unicode white space and trailing dots; "conexao" when
// nothing is left.
std::string shortcut_stem(std::string_view name);

// One argument of an Exec key: double-quoted, with `"`, '`', '$' and '\' escaped by a
// backslash and '%' doubled.
std::string exec_argument(std::string_view arg);

// The escapes of string values: '\' as "\\", line feed, tab and carriage return as \n, \t, \r.
std::string escape_value(std::string_view value);

// The eight lines of the launcher, each ended by a line feed.
std::string desktop_entry_text(std::string_view title, std::string_view program,
                               std::string_view connection_id);

}  // namespace pallwyn::shortcut
