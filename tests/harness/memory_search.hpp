#pragma once
// Searching this process's own memory for copies of a secret, for the tests that check that
// nothing of a secret outlives its use. A secret is searched as two parts that only meet in a
// copy, so the test itself never holds it whole.
#include <cstdint>
#include <string>
#include <vector>

namespace pallwyn::test {

// One copy found: where it is, in which mapping, and the bytes around it, so that a failure
// tells which object held it.
struct Copy {
  std::uintptr_t address = 0;
  std::string mapping;
  std::string around;
};

// Copies of head + tail in this process's writable memory: heap, stacks (live frames and the
// ones below the pointer told apart), every anonymous and file mapping.
std::vector<Copy> copies_found(const char* head, const char* tail);
int copies_of(const char* head, const char* tail);

// The copies, a line each, for a failure's message.
std::string describe(const std::vector<Copy>& copies);

}  // namespace pallwyn::test
