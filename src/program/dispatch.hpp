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

// The names of the commands whose arguments or answers hold passwords or keys: the page sends
// these over its call connection, where their bytes are ours to wipe.
std::vector<std::string> secret_command_names();

// Returns false, answering nothing, when the name is not a command.
bool dispatch_command(CommandCall call);

// Runs one command the way its mode says and answers the call once; a stray exception
// becomes an error answer and a crash-log record.
void run_command(const Command& command, CommandCall call);

}  // namespace pallwyn
