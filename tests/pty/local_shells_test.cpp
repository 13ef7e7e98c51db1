#include "pty/local_shells.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/temp_dir.hpp"

namespace pallwyn::pty {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A fake root: each path is created as a regular file, a directory or a dangling link.
enum class Node { File, Directory, LinkToBash, DanglingLink };

struct Case {
  std::string what;
  std::optional<std::string> shell_env;
  std::vector<std::pair<std::string, Node>> tree;
  std::vector<std::pair<std::string, std::string>> expected;  // id, program
};

void build(const fs::path& root, const std::vector<std::pair<std::string, Node>>& tree) {
  for (const auto& [rel, node] : tree) {
    const auto p = root / rel;
    fs::create_directories(p.parent_path());
    switch (node) {
      case Node::File:
        test::write_file(p, "#!/bin/sh\n");
        break;
      case Node::Directory:
        fs::create_directories(p);
        break;
      case Node::LinkToBash:
        fs::create_symlink(root / "bin/bash", p);
        break;
      case Node::DanglingLink:
        fs::create_symlink(root / "nowhere", p);
        break;
    }
  }
}

TEST(ListLocalShells, ShellVariableThenInstalledWellKnownShells) {
  const std::vector<Case> cases = {
      {"nothing installed, no SHELL", std::nullopt, {}, {}},
      {"installed shells in fixed order",
       std::nullopt,
       {{"usr/bin/fish", Node::File}, {"bin/bash", Node::File}, {"usr/bin/zsh", Node::File}},
       {{"bash", "/bin/bash"}, {"zsh", "/usr/bin/zsh"}, {"fish", "/usr/bin/fish"}}},
      {"a symbolic link to a file counts, /bin/zsh skipped once zsh is listed",
       std::nullopt,
       {{"bin/bash", Node::File}, {"usr/bin/zsh", Node::LinkToBash}, {"bin/zsh", Node::File}},
       {{"bash", "/bin/bash"}, {"zsh", "/usr/bin/zsh"}}},
      {"/bin/zsh used when /usr/bin/zsh is missing",
       std::nullopt,
       {{"bin/zsh", Node::File}},
       {{"zsh", "/bin/zsh"}}},
      {"directories and dangling links are not shells",
       std::nullopt,
       {{"bin/bash", Node::Directory}, {"usr/bin/fish", Node::DanglingLink}},
       {}},
      {"SHELL comes first, is not checked, and hides a well-known shell of the same name",
       "/usr/local/bin/fish",
       {{"bin/bash", Node::File}, {"usr/bin/fish", Node::File}},
       {{"fish", "/usr/local/bin/fish"}, {"bash", "/bin/bash"}}},
      {"SHELL naming /usr/bin/bash hides /bin/bash",
       "/usr/bin/bash",
       {{"bin/bash", Node::File}},
       {{"bash", "/usr/bin/bash"}}},
      {"SHELL without a directory", "dash", {}, {{"dash", "dash"}}},
      {"SHELL with a trailing slash", "/opt/sh/", {}, {{"sh", "/opt/sh/"}}},
      {"SHELL without a last component keeps the whole value", "/", {}, {{"/", "/"}}},
      {"empty SHELL is ignored", "", {{"bin/bash", Node::File}}, {{"bash", "/bin/bash"}}},
      {"SHELL that is not UTF-8 is ignored",
       std::string("/bin/\xff\xfe"),
       {{"bin/bash", Node::File}},
       {{"bash", "/bin/bash"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    build(root.path(), c.tree);
    const auto shells = list_local_shells({c.shell_env, root.path()});
    ASSERT_EQ(shells.size(), c.expected.size());
    for (std::size_t i = 0; i < shells.size(); ++i) {
      EXPECT_EQ(shells[i].id, c.expected[i].first);
      EXPECT_EQ(shells[i].name, c.expected[i].first);
      EXPECT_EQ(shells[i].program, c.expected[i].second);
      EXPECT_EQ(shells[i].args, "-l");
    }
  }
}

TEST(ListLocalShells, JsonElementsAreFourStringsInOrder) {
  const std::vector<LocalShellInfo> shells = {{"bash", "bash", "/bin/bash", "-l"}};
  EXPECT_EQ(local_shells_to_json(shells).dump(),
            R"([{"id":"bash","name":"bash","program":"/bin/bash","args":"-l"}])");
  EXPECT_EQ(local_shells_to_json({}).dump(), "[]");
}

TEST(ListWslDistros, EmptyHereAndNullVersionIsWrittenWhenUnknown) {
  EXPECT_TRUE(list_wsl_distros().empty());
  EXPECT_EQ(wsl_distros_to_json(list_wsl_distros()).dump(), "[]");
  const std::vector<WslDistroInfo> distros = {{"Debian", true, false, std::nullopt},
                                              {"Ubuntu", false, true, 2}};
  EXPECT_EQ(wsl_distros_to_json(distros).dump(),
            R"([{"name":"Debian","isDefault":true,"running":false,"version":null},)"
            R"({"name":"Ubuntu","isDefault":false,"running":true,"version":2}])");
}

}  // namespace
}  // namespace pallwyn::pty
