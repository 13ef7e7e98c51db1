#pragma once
// A local shell connection as the page stores it, and its tab opened as a user opens it: a real
// double click on its row in the tree, a real click on the question that agrees to run the
// project's local program, until the terminal shows it is connected.
#include <string>

#include "harness/page.hpp"
#include "harness/x_input.hpp"
#include "json/json.hpp"

namespace pallwyn::test {

// Runs /bin/sh.
Json local_shell_connection(const std::string& id, const std::string& name);

// The row of connection `id` must be in sight. The program asks once whether to run the
// project's local program; `asks` says whether this open meets that question.
Outcome<void> open_local_shell_tab(Page& page, RealInput& input, const std::string& id,
                                   bool asks = true);

}  // namespace pallwyn::test
