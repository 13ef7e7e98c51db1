#pragma once
// Calls a network tool command through the dispatcher's own runner on a TestApp (whose shell
// hands out the channels), so each answer is what the page would see.
#include <memory>
#include <string_view>

#include "commands/command_env.hpp"
#include "commands/tools.hpp"
#include "harness/test_app.hpp"

namespace pallwyn::test {

inline std::future<Answer> start_tool(TestApp& t, std::string_view name, Json args) {
  auto reply = std::make_shared<PromiseReply>();
  auto answer = reply->future();
  for (const auto& cmd : tool_commands()) {
    if (cmd.name == name) {
      run_command(cmd, {std::string(name), std::move(args), reply, t.app});
      return answer;
    }
  }
  reply->reject("no such command");
  return answer;
}

inline Answer call_tool(TestApp& t, std::string_view name, Json args) {
  return start_tool(t, name, std::move(args)).get();
}

inline Json channel_ref(std::uint64_t id) { return {{"__channel", id}}; }

}  // namespace pallwyn::test
