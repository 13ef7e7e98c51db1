#pragma once
// The desktop mode's setup step and window-event reactions.
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "lib/error.hpp"

namespace pallwyn {

// Data directory, crash hook, PDF self-test switch, shared state, watchdog.
VoidResult setup_app(const AppHandle& app);

// The path after the first "--selftest-pdf", when one follows it.
std::optional<std::string> selftest_pdf_path(const std::vector<std::string>& argv);

// Shows window main after 5 s when the page has not done so.
void main_window_watchdog(const AppHandle& app);

void on_new_page(const AppHandle& app);
void on_main_window_destroyed(const AppHandle& app);
void on_second_instance(const AppHandle& app, std::vector<std::string> argv);

}  // namespace pallwyn
