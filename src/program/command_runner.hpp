#pragma once
// The CommandRunner of the program: a call by name goes through the same dispatch as a page
// call and its answer resumes the caller.
#include <memory>

#include "app/app.hpp"
#include "app/command_runner.hpp"

namespace pallwyn {

// Holds the application weakly; set it as `app->commands`.
std::shared_ptr<CommandRunner> make_command_runner(const AppHandle& app);

}  // namespace pallwyn
