#pragma once
// A step of a page bench that must hold: when it does not, the bench says which step it was
// (under its `kBenchName`) and the measurement ends (the function answers false).
#include <cstdio>

#define BENCH_STEP(ok)                                          \
  do {                                                          \
    if (!(ok)) {                                                \
      std::fprintf(stderr, "%s: %s failed\n", kBenchName, #ok); \
      return false;                                             \
    }                                                           \
  } while (0)
