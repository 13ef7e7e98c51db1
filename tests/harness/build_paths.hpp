#pragma once
// Where the tree and the build are. Only build_paths.cpp sees the folders as macros, so the
// other test sources compile the same in every clone and a compiler cache can share them.
#include <string>

namespace pallwyn::test {

const std::string& source_dir();      // the tree's top folder
const std::string& binary_dir();      // the build folder
const std::string& program_path();    // the built program
std::string shell_instance_helper();  // the window shell's helper program of tests/shell

// A file of the tree, from its path below the top folder ("tests/x/y.py").
std::string source_file(const std::string& relative);

}  // namespace pallwyn::test
