// The desktop input and close commands as the page calls them: inline, null for unknown
// sessions, argument errors for a malformed batch, and one close element delivered.
#include <gtest/gtest.h>

#include "command_env.hpp"
#include "commands/desktop.hpp"
#include "desktop/input.hpp"

namespace pallwyn::test {
namespace {

TEST(DesktopCommands, InputAndCloseReadTheirArgumentsAndDeliver) {
  CommandEnv env(desktop_commands());
  for (const auto& c : desktop_commands()) {
    const RunMode want = c.name.ends_with("_open")     ? RunMode::Task
                         : c.name == "desktop_surface" ? RunMode::Gui
                                                       : RunMode::Inline;
    EXPECT_EQ(c.mode, want) << c.name;
  }

  for (const char* cmd : {"rdp_input", "vnc_input"}) {
    EXPECT_EQ(std::get<Json>(env.call(cmd, {{"sessionId", "none"}, {"events", Json::array()}})),
              Json(nullptr));
    EXPECT_TRUE(std::holds_alternative<std::string>(
        env.call(cmd, {{"sessionId", "none"}, {"events", Json::object()}})));
    EXPECT_TRUE(std::holds_alternative<std::string>(env.call(cmd, {{"events", Json::array()}})));
  }

  auto channel = rdp::make_rdp_input_channel();
  (void)env.app()->state->rdp_sessions.insert_or_replace(
      "s", std::make_shared<RdpSession>(RdpSession{channel.sender, nullptr}));
  const Json events = Json::parse(
      R"([{"type":"key","code":30,"down":true},{"type":"key","code":300,"down":true},7])");
  EXPECT_EQ(std::get<Json>(env.call("rdp_input", {{"sessionId", "s"}, {"events", events}})),
            Json(nullptr));
  EXPECT_EQ(std::get<Json>(env.call("rdp_close", {{"sessionId", "s"}})), Json(nullptr));
  EXPECT_EQ(std::get<Json>(env.call("vnc_close", {{"sessionId", "s"}})), Json(nullptr));
  auto first = channel.receiver->try_pop();
  auto second = channel.receiver->try_pop();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(std::holds_alternative<rdp::input::Key>(*first));
  EXPECT_TRUE(std::holds_alternative<rdp::input::Close>(*second));
  EXPECT_FALSE(channel.receiver->try_pop());
}

}  // namespace
}  // namespace pallwyn::test
