#pragma once
// What find(1) says a tree holds: the reference the disk-usage tests compare with.
#include <stdio.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace pallwyn::test {

// The sum of the apparent sizes of everything of `type` ("f", "d", …) under `root`.
inline std::uint64_t find_sum(const std::filesystem::path& root, const char* type = "f") {
  std::string cmd = "find '" + root.string() + "' -type " + type + " -printf '%s\\n'";
  FILE* pipe = popen(cmd.c_str(), "r");
  std::uint64_t sum = 0;
  unsigned long long v = 0;
  while (fscanf(pipe, "%llu", &v) == 1) sum += v;
  pclose(pipe);
  return sum;
}

}  // namespace pallwyn::test
