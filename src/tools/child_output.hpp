#pragma once
// Runs a program of the system's own folders with an argument vector (never a shell, never the
// user's search path) and captures its standard output, up to a bound; standard input and
// error are /dev/null. Blocking: for the blocking pool.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.hpp"

namespace pallwyn::tools {

// Where programs are looked for, in this order: folders only the system's administrator writes
// (a folder of the user's own PATH, such as ~/.local/bin, could put any program in their place).
inline constexpr const char* kSystemProgramFolders[] = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};
// Standard output kept beyond this is dropped (the program still runs to its end).
inline constexpr std::size_t kMaxProgramOutput = 1 << 20;

struct ProgramRun {
  std::string program;  // a bare name, looked for in kSystemProgramFolders
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // set over this process's environment
};

// The whole standard output once the program has ended (its exit status is not looked at).
// A program that cannot be started (none of that name in those folders) is the `Io` error of
// the start.
Result<std::string> run_for_output(const ProgramRun& run);

// The full path of the executable `name` in kSystemProgramFolders; none when there is none.
std::optional<std::string> system_program(std::string_view name);

}  // namespace pallwyn::tools
