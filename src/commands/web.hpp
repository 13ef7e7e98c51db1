#pragma once
// Web connection commands: web_open, web_bounds, web_navigate, web_history, web_zoom,
// web_close, web_cleanup, web_clear_profile, web_run_script. They run on the GUI thread.
#include <span>

#include "app/command.hpp"
#include "web/web_views.hpp"

namespace pallwyn {

std::span<const Command> web_commands();

// A rectangle of the page, {x, y, width, height} (other keys ignored) or [x, y, width, height].
Result<web::Bounds> read_bounds(const json::Value& v);

// A command run on the GUI thread.
Command gui_command(std::string_view name, GuiHandler handler);

}  // namespace pallwyn
