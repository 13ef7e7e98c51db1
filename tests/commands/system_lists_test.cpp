#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_env.hpp"
#include "commands/connections.hpp"

namespace pallwyn {
namespace {

using test::CommandEnv;
using test::resolved;

// The lists come from this machine, so only their shape is fixed: arrays of objects whose
// keys come in order with the given JSON types.
TEST(SystemListCommands, AnswerArraysOfTheDocumentedShape) {
  CommandEnv env(connection_commands());
  struct Row {
    const char* command;
    std::vector<std::string> keys;
  };
  const std::vector<Row> rows = {
      {"serial_ports", {"name", "description"}},
      {"local_shells", {"id", "name", "program", "args"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    const Json list = resolved(env.call(r.command));
    ASSERT_TRUE(list.is_array()) << list.dump();
    for (const auto& item : list) {
      ASSERT_TRUE(item.is_object());
      std::vector<std::string> keys;
      for (const auto& [key, value] : item.items()) {
        keys.push_back(key);
        EXPECT_TRUE(value.is_string()) << item.dump();
      }
      EXPECT_EQ(keys, r.keys);
    }
  }
  EXPECT_EQ(resolved(env.call("wsl_list")), Json::array());
  for (const auto& shell : resolved(env.call("local_shells"))) EXPECT_EQ(shell["args"], "-l");
}

}  // namespace
}  // namespace pallwyn
