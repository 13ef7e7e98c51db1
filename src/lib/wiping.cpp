#include "lib/wiping.hpp"

namespace pallwyn {

__attribute__((noinline)) void scrub_stack() {
  char area[64 * 1024];
  // Not wipe_bytes: that would mark the stack as holding a secret again.
  ::explicit_bzero(area, sizeof area);
  asm volatile("" : : "r"(area) : "memory");
}

}  // namespace pallwyn
