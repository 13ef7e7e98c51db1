#pragma once
// text_read, text_write, text_mtime: the editor's local files.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> text_commands();

}  // namespace pallwyn
