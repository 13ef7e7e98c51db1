#include "harness/build_paths.hpp"

namespace pallwyn::test {

const std::string& source_dir() {
  static const std::string dir = PALLWYN_SOURCE_DIR;
  return dir;
}

const std::string& binary_dir() {
  static const std::string dir = PALLWYN_BINARY_DIR;
  return dir;
}

const std::string& program_path() {
  static const std::string path = PALLWYN_EXE;
  return path;
}

std::string shell_instance_helper() { return binary_dir() + "/tests/shell_instance_helper"; }

std::string source_file(const std::string& relative) { return source_dir() + "/" + relative; }

}  // namespace pallwyn::test
