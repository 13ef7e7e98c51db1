#include "harness/xlsx_reader.hpp"

#include <gtest/gtest.h>

#include "harness/build_paths.hpp"
#include "harness/sshd_harness.hpp"

namespace pallwyn::test {

Json read_xlsx(const std::filesystem::path& path) {
  const std::string script = pallwyn::test::source_dir() + "/tests/harness/xlsx_cells.py";
  std::string output;
  const int status = run_program({"/usr/bin/python3", script, path.string()}, &output);
  if (status != 0) {
    ADD_FAILURE() << "xlsx_cells.py failed on " << path << ": " << output;
    return nullptr;
  }
  try {
    return Json::parse(output);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "xlsx_cells.py printed no JSON: " << output;
    return nullptr;
  }
}

}  // namespace pallwyn::test
