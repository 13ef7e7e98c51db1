#pragma once
// Which build of the program a window benchmark runs: PALLWYN_BENCH_EXE names another build (an
// earlier one, say); unset, this build's.
#include <cstdlib>
#include <filesystem>

#include "harness/build_paths.hpp"
#include "harness/page.hpp"

namespace pallwyn::bench {

inline test::PageOptions program_options() {
  test::PageOptions o;
  if (const char* exe = std::getenv("PALLWYN_BENCH_EXE"); exe && *exe) o.binary = exe;
  return o;
}

// The program the benchmark's window runs.
inline std::filesystem::path program_exe() {
  const auto o = program_options();
  return std::filesystem::path(o.binary.empty() ? test::program_path() : o.binary);
}

}  // namespace pallwyn::bench
