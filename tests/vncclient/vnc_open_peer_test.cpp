// vnc_open against a real Xtigervnc on loopback, called through the dispatcher's runner as the
// page calls it: the tab's channel gets "connected" and the served screen, the tab's pointer
// reaches the X server, and the tab's close gives one "closed" and takes the entry out.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>

#include "app/state.hpp"
#include "commands/command_env.hpp"
#include "desktop/input.hpp"
#include "harness/test_app.hpp"
#include "harness/vnc_harness.hpp"
#include "program/dispatch.hpp"
#include "rdpclient/byte_channel.hpp"
#include "vncclient/session.hpp"

namespace pallwyn::vncclient {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "pw-vnc-1";

test::VncServerOptions with_password() {
  test::VncServerOptions o;
  o.password = kPassword;
  return o;
}

// The page's call: the answer, resolved or rejected, through the dispatcher's own runner.
test::Answer call(test::TestApp& t, const std::string& name, Json args) {
  const Command* command = find_command(name);
  if (!command) return std::string("no command ") + name;
  auto reply = std::make_shared<test::PromiseReply>();
  auto answer = reply->future();
  run_command(*command, {name, std::move(args), reply, t.app});
  if (answer.wait_for(60s) != std::future_status::ready) return std::string("no answer");
  return answer.get();
}

Json open_args(const std::string& id, std::uint16_t port, Json secret, Json extra = {}) {
  Json vnc = {{"host", " 127.0.0.1 "}, {"port", port}};
  if (extra.is_object()) vnc.update(extra);
  return {{"args",
           {{"sessionId", id},
            {"connectionId", "conn-vnc"},
            {"vnc", vnc},
            {"secret", std::move(secret)},
            {"jump", nullptr}}},
          {"onEvent", {{"__channel", 7}}}};
}

std::size_t count_closed(const test::ByteChannel& tab) {
  std::size_t n = 0;
  for (const auto& m : tab.messages()) n += test::ByteChannel::is_closed(m) ? 1 : 0;
  return n;
}

bool registered(test::TestApp& t, const std::string& id) {
  return t.app->state->vnc_sessions.contains(id);
}

TEST(VncOpenPeer, ScreenReachesTheTabPointerReachesTheServerAndCloseEndsIt) {
  test::VncServer server(with_password());
  ASSERT_TRUE(server.ok()) << server.log();
  ASSERT_EQ(server.run_x({"/usr/bin/xsetroot", "-solid", "#3366cc"}), 0)
      << "install x11-xserver-utils";
  test::TestApp t;
  auto tab = std::make_shared<test::ByteChannel>();
  t.shell->add_channel(tab);

  const std::string id = "5f0e-vnc-peer";
  const auto opened = call(t, "vnc_open", open_args(id, server.port(), {{"password", kPassword}}));
  ASSERT_EQ(test::resolved(opened), Json(nullptr));
  EXPECT_TRUE(registered(t, id));

  // "connected" first, then a bitmap of the root window's colour with alpha 255.
  const bool painted = tab->wait_painted(0x33, 0x66, 0xcc);
  ASSERT_TRUE(painted);
  ASSERT_FALSE(tab->events().empty());
  EXPECT_EQ(tab->events().front(), Json({{"type", "connected"}, {"width", 640}, {"height", 480}}));
  for (const auto& m : tab->messages()) {
    if (m[0] != 2) continue;
    const std::size_t w = m[5] | (m[6] << 8), h = m[7] | (m[8] << 8);
    EXPECT_EQ(m.size(), 9 + w * h * 4);
  }

  // The tab's pointer moves the server's pointer; the bad element in the batch is dropped.
  const Json events = Json::parse(
      R"([{"type":"pointer","x":1,"y":1},{"type":"pointer","x":123,"y":45,"buttons":0},
          {"type":"ack","bytes":4}])");
  EXPECT_EQ(test::resolved(call(t, "vnc_input", {{"sessionId", id}, {"events", events}})),
            Json(nullptr));
  std::string location;
  EXPECT_TRUE(test::eventually([&] {
    location.clear();
    return server.run_x({"/usr/bin/xdotool", "getmouselocation"}, &location) == 0 &&
           location.starts_with("x:123 y:45 ");
  })) << location;

  EXPECT_EQ(test::resolved(call(t, "vnc_close", {{"sessionId", id}})), Json(nullptr));
  ASSERT_TRUE(tab->wait_closed());
  EXPECT_EQ(tab->events().back(),
            Json({{"type", "closed"}, {"reason", nullptr}, {"error", false}}));
  EXPECT_TRUE(test::eventually([&] { return !registered(t, id); }));
  // Gone: later input and a second close answer null and send nothing.
  EXPECT_EQ(test::resolved(call(t, "vnc_input", {{"sessionId", id}, {"events", events}})),
            Json(nullptr));
  EXPECT_EQ(test::resolved(call(t, "vnc_close", {{"sessionId", id}})), Json(nullptr));
  EXPECT_EQ(count_closed(*tab), 1u);
  EXPECT_TRUE(test::ByteChannel::is_closed(tab->messages().back()));
}

TEST(VncOpenPeer, FailedOpeningsAnswerTheirTextAndLeaveNothingBehind) {
  test::VncServer server(with_password());
  ASSERT_TRUE(server.ok()) << server.log();
  test::SilentListener silent;
  test::TestApp t;
  auto tab = std::make_shared<test::ByteChannel>();
  t.shell->add_channel(tab);

  // A port nobody listens on: bound, then closed again.
  std::uint16_t closed_port = 0;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    closed_port = a.local_endpoint().port();
  }

  struct Row {
    std::string name;
    Json args;
    std::string expected;  // a regular expression over the whole text
  };
  Json blank = open_args("s", server.port(), nullptr);
  blank["args"]["vnc"]["host"] = "   ";
  Json jump = open_args("s", server.port(), nullptr);
  jump["args"]["jump"] = {{"connection", {{"id", "j"}, {"protocol", "ssh"}}}, {"secret", nullptr}};
  const std::vector<Row> rows = {
      {"blank host", blank, "informe o host"},
      {"wrong password", open_args("s", server.port(), {{"password", "nope"}}),
       "autenticação recusada: senha VNC incorreta.*"},
      {"no password", open_args("s", server.port(), nullptr),
       "o servidor VNC pede senha: informe a senha da conexão"},
      {"empty password", open_args("s", server.port(), {{"password", ""}}),
       "o servidor VNC pede senha: informe a senha da conexão"},
      // The typed password is not offered when the connection says the server has none.
      {"noPassword",
       open_args("s", server.port(), {{"password", kPassword}}, {{"noPassword", true}}),
       "o servidor VNC pede senha: informe a senha da conexão"},
      {"refused", open_args("s", closed_port, nullptr),
       "não foi possível conectar em 127\\.0\\.0\\.1:" + std::to_string(closed_port) + ": .+"},
      {"silent", open_args("s", silent.port(), nullptr), "o servidor VNC não respondeu ao login"},
      // The window's opener goes through the jump record, which here has no SSH part.
      {"jump", jump, "jump host : conexão sem configuração SSH"},
      {"unreadable",
       {{"args", {{"sessionId", "s"}}}, {"onEvent", {{"__channel", 7}}}},
       "invalid args `args` for command `vnc_open`: .+"},
  };
  for (const auto& r : rows) {
    const auto answer = call(t, "vnc_open", r.args);
    EXPECT_TRUE(std::regex_match(test::rejection(answer), std::regex(r.expected)))
        << r.name << ": " << test::rejection(answer);
  }
  EXPECT_FALSE(registered(t, "s"));
  EXPECT_TRUE(tab->messages().empty());
}

// A second opening under the same id replaces the entry and ends the first session; the first
// one's end does not take the second one's entry out.
TEST(VncOpenPeer, ReopeningUnderTheSameIdEndsTheOldSessionOnly) {
  test::VncServer server(with_password());
  ASSERT_TRUE(server.ok()) << server.log();
  test::TestApp t;
  auto open = [&](std::shared_ptr<test::ByteChannel> tab) {
    VncOpenArgs args;
    args.session_id = "same";
    args.connection_id = "conn-vnc";
    args.vnc.host = "127.0.0.1";
    args.vnc.port = server.port();
    args.secret = records::Secret{};
    args.secret->password = kPassword;
    return t.run(vnc_open(t.app, std::move(args), std::move(tab)));
  };
  auto first = std::make_shared<test::ByteChannel>();
  auto second = std::make_shared<test::ByteChannel>();
  ASSERT_TRUE(open(first));
  ASSERT_TRUE(first->wait([](const auto& ms) { return !ms.empty(); }));
  ASSERT_TRUE(open(second));
  ASSERT_TRUE(first->wait_closed());
  EXPECT_EQ(first->events().back(),
            Json({{"type", "closed"}, {"reason", nullptr}, {"error", false}}));
  ASSERT_TRUE(second->wait([](const auto& ms) { return !ms.empty(); }));
  EXPECT_TRUE(registered(t, "same"));
  EXPECT_EQ(count_closed(*second), 0u);

  const Json close = Json::parse(R"({"type":"close"})");
  desktop::send_vnc_input(*t.app->state, "same", std::span(&close, 1));
  ASSERT_TRUE(second->wait_closed());
  EXPECT_TRUE(test::eventually([&] { return !registered(t, "same"); }));
  EXPECT_EQ(count_closed(*first), 1u);
}

// A clipboard that never holds text.
class EmptyClipboard final : public rdp::LocalClipboard {
 public:
  std::optional<std::string> read_text() override { return std::nullopt; }
  void write_text(const std::string&) override {}
};

// A desktop tab still open when the program ends: its session's tasks (the clipboard relay
// among them when the connection shares the clipboard) wait on the stopped runtime and must
// not keep the application.
TEST(VncOpenPeer, ASessionStillOpenAtTheEndLetsTheApplicationGo) {
  test::VncServer server(with_password());
  ASSERT_TRUE(server.ok()) << server.log();
  for (const bool clipboard : {false, true}) {
    SCOPED_TRACE(clipboard ? "clipboard relay" : "no clipboard relay");
    std::weak_ptr<AppContext> gone;
    {
      test::TestApp t;
      gone = t.app;
      auto tab = std::make_shared<test::ByteChannel>();
      VncOpenArgs args;
      args.session_id = "left-open";
      args.connection_id = "conn-vnc";
      args.vnc.host = "127.0.0.1";
      args.vnc.port = server.port();
      args.vnc.clipboard = clipboard;
      args.secret = records::Secret{};
      args.secret->password = kPassword;
      VncOpenHooks hooks;
      if (clipboard) hooks.local_clipboard = [] { return std::make_unique<EmptyClipboard>(); };
      ASSERT_TRUE(t.run(vnc_open(t.app, std::move(args), tab, std::move(hooks))));
      ASSERT_TRUE(tab->wait([](const auto& ms) { return !ms.empty(); }));
    }
    EXPECT_TRUE(gone.expired());
  }
}

}  // namespace
}  // namespace pallwyn::vncclient
