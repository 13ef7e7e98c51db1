// The "--open" launch option and its one use per process.
#include "app/launch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../commands/command_env.hpp"
#include "commands/projects.hpp"

namespace pallwyn {
namespace {

TEST(LaunchArgs, OpenOptionTable) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {{"pallwyn", "--open", "abc"}, "abc"},
      {{"pallwyn", "--open=abc"}, "abc"},
      {{"pallwyn", "--open=a", "--open", "b"}, "a"},
      {{"pallwyn", "--open", "b", "--open=a"}, "b"},
      {{"pallwyn", "--open"}, std::nullopt},
      {{"pallwyn", "--open="}, std::nullopt},
      {{"pallwyn", "--open", "", "--open=late"}, std::nullopt},
      {{"pallwyn", "--open", "two words "}, "two words "},
      {{"pallwyn", "--open", "--open"}, "--open"},
      {{"pallwyn", "--open=x=y"}, "x=y"},
      {{"pallwyn", "--opener", "x", "--OPEN", "y", "-open", "z"}, std::nullopt},
      {{"pallwyn", "--openx", "x", "--open", "kept"}, "kept"},
      {{"--open", "first"}, "first"},
      {{}, std::nullopt},
      {{"pallwyn", "--open", "\xff\xfe"}, "\xff\xfe"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.argv) shown += "[" + a + "]";
    EXPECT_EQ(parse_open_arg(c.argv), c.id) << shown;
  }
}

// One test only: the switch belongs to the process.
TEST(LaunchArgs, StartupOpenConnectionAnswersOnce) {
  test::CommandEnv env(project_commands());
  env.app()->argv = {"pallwyn", "--open", "c 1", "--open=x"};
  EXPECT_EQ(test::resolved(env.call("startup_open_connection")), Json("c 1"));
  EXPECT_EQ(test::resolved(env.call("startup_open_connection")), Json(nullptr));
  EXPECT_EQ(take_startup_open(env.app()->argv), std::nullopt);
}

}  // namespace
}  // namespace pallwyn
