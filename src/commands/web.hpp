#pragma once
// Web connection commands: web_open, web_bounds, web_navigate, web_history, web_zoom,
// web_close, web_cleanup, web_clear_profile, web_run_script. They run on the GUI thread.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> web_commands();

}  // namespace pallwyn
