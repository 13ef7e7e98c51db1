// The main of the suites that read and write numbers and texts: the locale is taken from the
// environment as the program takes it at start, so that their second run under pt_BR.UTF-8
// meets what a Brazilian user's program meets.
#include <gtest/gtest.h>

#include "lib/process_locale.hpp"

int main(int argc, char** argv) {
  pallwyn::use_environment_locale();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
