#pragma once
// Runs a program from the search path with an argument vector (never a shell) and captures its
// standard output; standard input and error are /dev/null. Blocking: for the blocking pool.
#include <string>
#include <utility>
#include <vector>

#include "lib/error.hpp"

namespace pallwyn::tools {

struct ProgramRun {
  std::string program;  // searched in PATH
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // set over this process's environment
};

// The whole standard output once the program has ended (its exit status is not looked at).
// A program that cannot be started is the `Io` error of the start.
Result<std::string> run_for_output(const ProgramRun& run);

}  // namespace pallwyn::tools
