// The committed tables are what the generator writes from the installed index data, byte for
// byte: an edit by hand or a changed generator shows up here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness/build_paths.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

TEST(GeneratedTables, MatchTheGeneratorOutput) {
  const fs::path root = pallwyn::test::source_dir();
  const fs::path indexes = "/usr/share/javascript/text-encoding/encoding-indexes.js";
  ASSERT_TRUE(fs::exists(indexes)) << indexes << " is missing: install libjs-text-encoding";
  TempDir dir;
  const fs::path out = dir / "tables.cpp";
  const std::string line = "/usr/bin/python3 '" +
                           (root / "scripts/gen-text-encoding-tables").string() + "' '" +
                           indexes.string() + "' > '" + out.string() + "'";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
  const std::string generated = read_file(out);
  const std::string committed = read_file(root / "src/textcodec/generated/tables.cpp");
  ASSERT_FALSE(generated.empty());
  EXPECT_TRUE(generated == committed)
      << "src/textcodec/generated/tables.cpp differs from scripts/gen-text-encoding-tables' output";
}

}  // namespace
}  // namespace pallwyn::test
