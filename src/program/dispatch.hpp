#pragma once
// Every page call enters dispatch_command: exact name match over one table, then the
// command runs inline on the GUI thread or as a task on the runtime, answered exactly once.
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"

namespace pallwyn {

// The command of that exact name, or null. Allocates nothing.
const Command* find_command(std::string_view name);

// The commands the page sends over its call connection, where their bytes are ours to wipe:
// those whose arguments or answers hold passwords or keys, and the rest of the vault's lane, so
// that the vault's calls still reach the dispatcher in the order the page sent them. Also those
// answered as text, the large answers: a script message's answer is copied into a JavaScript
// string in this process, which stays until WebKit's collector runs there (tens of megabytes
// for each listing of a large folder).
std::vector<std::string> socket_call_names();

// Returns false, answering nothing, when the name is not a command.
bool dispatch_command(CommandCall call);

// Runs one command the way its mode says and answers the call once; a stray exception
// becomes an error answer and a crash-log record.
void run_command(const Command& command, CommandCall call);

}  // namespace pallwyn
