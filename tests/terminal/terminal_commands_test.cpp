#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/command_env.hpp"
#include "commands/terminal.hpp"
#include "harness/test_app.hpp"
#include "terminal/session.hpp"

namespace pallwyn {
namespace {

using test::rejection;
using test::resolved;

class TerminalCommands : public ::testing::Test {
 protected:
  TerminalCommands() { env_.app()->shell = shell_; }
  // A session whose queue the test reads itself.
  terminal::InputReceiver add_session(const std::string& id) {
    auto [sender, receiver] = terminal::make_input_queue();
    terminal::register_terminal(
        *env_.app()->state, id,
        std::make_shared<TerminalSession>(TerminalSession{sender, nullptr}));
    return std::move(receiver);
  }
  Json open_args(Json connection) {
    return Json{
        {"args", {{"sessionId", "s1"}, {"connection", connection}, {"cols", 80}, {"rows", 24}}},
        {"onEvent", {{"__channel", 7}}}};
  }

  test::CommandEnv env_{terminal_commands()};
  std::shared_ptr<test::TestShell> shell_ = std::make_shared<test::TestShell>();
  // The page's onEvent channel.
  std::shared_ptr<test::RecordingChannel> on_event_ = shell_->add_recording_channel(7);
};

TEST_F(TerminalCommands, InputCommandsQueueInOrderAndRefuseBadArgumentsBeforeQueueing) {
  auto rx = add_session("s");
  struct Case {
    const char* command;
    Json args;
    const char* rejected;  // prefix of the text; null when it succeeds with null
  };
  const Case cases[] = {
      {"ssh_write", {{"sessionId", "s"}, {"data", {104, 105, 255}}}, nullptr},
      {"ssh_write", {{"sessionId", "s"}, {"data", Json::array()}}, nullptr},
      {"ssh_write",
       {{"sessionId", "s"}, {"data", {1, 256}}},
       "invalid args `data` for command `ssh_write`: "},
      {"ssh_write",
       {{"sessionId", "s"}, {"data", {-1}}},
       "invalid args `data` for command `ssh_write`: "},
      {"ssh_write",
       {{"sessionId", "s"}},
       "invalid args `data` for command `ssh_write`: command ssh_write missing required key data"},
      {"ssh_write", {{"data", {1}}}, "invalid args `sessionId` for command `ssh_write`: "},
      {"ssh_resize", {{"sessionId", "s"}, {"cols", 0}, {"rows", 4294967295U}}, nullptr},
      {"ssh_resize",
       {{"sessionId", "s"}, {"cols", -1}, {"rows", 1}},
       "invalid args `cols` for command `ssh_resize`: "},
      {"ssh_resize",
       {{"sessionId", "s"}, {"cols", 1.5}, {"rows", 1}},
       "invalid args `cols` for command `ssh_resize`: "},
      {"ssh_resize",
       {{"sessionId", "s"}, {"cols", 1}, {"rows", 4294967296U}},
       "invalid args `rows` for command `ssh_resize`: "},
      // An acknowledgement for a session that has ended meanwhile is no error.
      {"ssh_output_ack", {{"sessionId", "gone"}, {"bytes", 1048576}}, nullptr},
      {"ssh_output_ack",
       {{"sessionId", "s"}, {"bytes", -1}},
       "invalid args `bytes` for command `ssh_output_ack`: "},
      {"ssh_output_ack",
       {{"sessionId", "s"}, {"bytes", 0.5}},
       "invalid args `bytes` for command `ssh_output_ack`: "},
      {"ssh_close", {{"sessionId", "s"}}, nullptr},
  };
  for (const auto& c : cases) {
    const auto answer = env_.call(c.command, c.args);
    if (c.rejected) {
      EXPECT_EQ(rejection(answer).rfind(c.rejected, 0), 0U)
          << c.command << " " << c.args.dump() << ": " << rejection(answer);
    } else {
      EXPECT_EQ(resolved(answer), Json(nullptr)) << c.command << " " << c.args.dump();
    }
  }
  // Only the accepted calls were queued, in call order.
  auto first = rx.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<TerminalInput::Data>(first->value).bytes,
            (std::vector<std::uint8_t>{104, 105, 255}));
  auto second = rx.try_recv();
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::get<TerminalInput::Data>(second->value).bytes.empty());
  auto third = rx.try_recv();
  ASSERT_TRUE(third);
  const auto& resize = std::get<TerminalInput::Resize>(third->value);
  EXPECT_EQ(resize.cols, 0U);
  EXPECT_EQ(resize.rows, 4294967295U);
  auto fourth = rx.try_recv();
  ASSERT_TRUE(fourth);
  EXPECT_TRUE(std::holds_alternative<TerminalInput::Close>(fourth->value));
  EXPECT_FALSE(rx.try_recv());
}

TEST_F(TerminalCommands, UnknownOrEndedSessionFailsOnlyTheWrite) {
  auto rx = add_session("ended");
  rx.close();  // the runner stopped reading; its entry is still there
  for (const char* id : {"never-opened", "ended"}) {
    EXPECT_EQ(rejection(env_.call("ssh_write", {{"sessionId", id}, {"data", {1}}})),
              "sessão não encontrada");
    EXPECT_EQ(resolved(env_.call("ssh_resize", {{"sessionId", id}, {"cols", 1}, {"rows", 1}})),
              Json(nullptr));
    EXPECT_EQ(resolved(env_.call("ssh_close", {{"sessionId", id}})), Json(nullptr));
  }
}

// What a new page does to the last page's terminals: each is told to close, one that stopped
// reading is passed over.
TEST_F(TerminalCommands, CloseAllTellsEveryTerminalToClose) {
  auto first = add_session("a");
  auto second = add_session("b");
  auto ended = add_session("ended");
  ended.close();
  terminal::close_all_terminals(*env_.app()->state);
  for (auto* rx : {&first, &second}) {
    auto item = rx->try_recv();
    ASSERT_TRUE(item);
    EXPECT_TRUE(std::holds_alternative<TerminalInput::Close>(item->value));
    EXPECT_FALSE(rx->try_recv());
  }
}

TEST_F(TerminalCommands, OpenersRefuseOtherKindsOfConnection) {
  struct Case {
    const char* command;
    Json connection;
    const char* want;
  };
  const Case cases[] = {
      {"local_open",
       {{"id", "c"}, {"protocol", "wsl"}, {"wsl", {{"distro", "x"}}}},
       "o WSL só existe no Windows"},
      {"local_open",
       {{"id", "c"}, {"protocol", "telnet"}, {"telnet", {{"host", "h"}}}},
       "esta conexão não é um terminal local"},
      {"local_open", {{"id", "c"}, {"protocol", "shell"}}, "informe o programa do terminal local"},
      {"local_open",
       {{"id", "c"}, {"protocol", "shell"}, {"shell", {{"program", " "}}}},
       "informe o programa do terminal local"},
      {"serial_open",
       {{"id", "c"}, {"protocol", "shell"}, {"shell", {{"program", "sh"}}}},
       "esta conexão não é serial"},
      {"serial_open", {{"id", "c"}, {"protocol", "serial"}}, "esta conexão não é serial"},
      {"serial_open",
       {{"id", "c"}, {"protocol", "serial"}, {"serial", {{"port", "  "}}}},
       "escolha a porta serial"},
      {"telnet_open", {{"id", "c"}, {"protocol", "ssh"}}, "esta conexão não é Telnet"},
      {"telnet_open", {{"id", "c"}, {"protocol", "telnet"}}, "esta conexão não é Telnet"},
      {"telnet_open",
       {{"id", "c"}, {"protocol", "telnet"}, {"telnet", {{"host", " "}}}},
       "informe o host"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejection(env_.call(c.command, open_args(c.connection))), c.want) << c.command;
    EXPECT_TRUE(env_.app()->state->terminals.empty());
  }
}

TEST_F(TerminalCommands, LocalOpenRunsTheShellOnTheGivenChannel) {
  const Json shell = {
      {"id", "c"},
      {"protocol", "shell"},
      {"shell", {{"program", "sh"}, {"args", "-c \"read a; exit $a\""}, {"startDir", nullptr}}}};
  ASSERT_EQ(resolved(env_.call("local_open", open_args(shell))), Json(nullptr));
  // Registered before the command answered.
  EXPECT_EQ(resolved(env_.call("ssh_write", {{"sessionId", "s1"}, {"data", {'7', '\r'}}})),
            Json(nullptr));
  EXPECT_EQ(on_event_->wait_closed().dump(), R"({"type":"closed","reason":null,"code":7})");
  // A missing channel is an argument error and starts nothing.
  auto args = open_args(shell);
  args.erase("onEvent");
  EXPECT_EQ(rejection(env_.call("local_open", args))
                .rfind("invalid args `onEvent` for command `local_open`: ", 0),
            0U);
}

}  // namespace
}  // namespace pallwyn
