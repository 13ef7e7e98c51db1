// The RDP opening command, its client thread, forwarder, log and connect time-out, against
// loopback ports that refuse or never answer (no RDP server needed).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/state.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "rdpclient/byte_channel.hpp"
#include "rdpclient/connect.hpp"
#include "rdpclient/log.hpp"
#include "rdpclient/session.hpp"

namespace pallwyn::rdpclient {
namespace {

using namespace std::chrono_literals;

TEST(RdpOpenRules, DriveNamesThreadNamesAndClientName) {
  const std::pair<std::string, std::string> names[] = {
      {"Documentos", "Documen"}, {"my share", "myshare"},      {"ação", "ao"},        {"", "PASTA"},
      {"???", "PASTA"},          {"Projetos 2024", "Projeto"}, {"a_b-c.d", "a_b-cd"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(sanitize_drive_name(in), out) << in;

  EXPECT_EQ(rdp_thread_name("0a1b2c3d-4e5f"), "rdp-0a1b2c3d");
  EXPECT_EQ(rdp_thread_name("ab"), "rdp-ab");
  EXPECT_EQ(rdp_thread_name("abcdefgé"), "rdp-abcdefg");  // é would be cut in two
  EXPECT_EQ(rdp_thread_name(""), "rdp-");

  using Env = std::map<std::string, std::string>;
  const auto name_with = [](Env env) {
    return rdp_client_name([env](const char* var) -> std::optional<std::string> {
      auto it = env.find(var);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  };
  EXPECT_EQ(name_with({{"HOSTNAME", "lab-07"}}), "lab-07");
  EXPECT_EQ(name_with({}), "Pallwyn");
  EXPECT_EQ(name_with({{"COMPUTERNAME", ""}, {"HOSTNAME", "lab-07"}}), "");
  EXPECT_EQ(name_with({{"COMPUTERNAME", "\xff"}, {"HOSTNAME", "lab-07"}}), "lab-07");
}

TEST(RdpOpenRules, OnlyDirectoriesAreShared) {
  test::TempDir dir;
  const auto d = dir.path();
  std::filesystem::create_directory(d / "real");
  { std::ofstream(d / "file") << "x"; }
  std::filesystem::create_directory_symlink(d / "real", d / "link");
  std::filesystem::create_symlink(d / "missing", d / "broken");
  const std::vector<RdpDrive> drives = {
      {"Projetos 2024", (d / "real").string(), false}, {"f", (d / "file").string(), false},
      {"Projetos 2025", (d / "link").string(), true},  {"b", (d / "broken").string(), false},
      {"m", (d / "nothing").string(), false},
  };
  const auto kept = usable_drives(drives);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].name, "Projeto");
  EXPECT_EQ(kept[0].path, (d / "real").string());
  EXPECT_FALSE(kept[0].read_only);
  EXPECT_EQ(kept[1].name, "Projeto");
  EXPECT_TRUE(kept[1].read_only);
}

TEST(RdpLog, LineFormat) {
  EXPECT_EQ(format_rdp_log_line(100.1254, "rdp-0a1b2c3d", "texto"),
            "[100.125] [rdp-0a1b2c3d] texto\n");
  EXPECT_EQ(format_rdp_log_line(0, "-", "a\nb"), "[0.000] [-] a\nb\n");
  std::string named, unnamed;
  std::thread([&] {
    pthread_setname_np(pthread_self(), "rdp-x");
    named = current_thread_log_name();
  }).join();
  EXPECT_EQ(named, "rdp-x");
}

// A loopback listener whose accept queue is full: further connection attempts get no answer
// at all, as from a host that silently drops packets.
class SilentPort {
 public:
  SilentPort() {
    listen_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_.get(), 0);
    socklen_t len = sizeof a;
    ::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < 3; ++i) {
      UniqueFd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      ::connect(c.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(std::move(c));
    }
    std::this_thread::sleep_for(100ms);  // the fillers' handshakes settle
  }
  std::uint16_t port() const { return port_; }

 private:
  UniqueFd listen_;
  std::vector<UniqueFd> fillers_;
  std::uint16_t port_ = 0;
};

rdp::RdpSessionConfig target(std::uint16_t port, std::uint64_t timeout = 15) {
  rdp::RdpSessionConfig c;
  c.host = "127.0.0.1";
  c.port = port;
  c.connect_timeout_secs = timeout;
  return c;
}

TEST(RdpConnect, RefusedPortAndSilentDropHaveTheirTexts) {
  const auto closed = test::free_loopback_port();
  auto refused = connect_rdp_server(target(closed), nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "não foi possível conectar em 127.0.0.1:" +
                                             std::to_string(closed) + ": Connection refused");

  SilentPort silent;
  const auto started = std::chrono::steady_clock::now();
  auto dropped = connect_rdp_server(target(silent.port()), nullptr);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(dropped);
  EXPECT_EQ(error_text(dropped.error()),
            "tempo esgotado ao conectar em 127.0.0.1:" + std::to_string(silent.port()));
  // The text only comes when the whole configured time-out (15 s) has passed.
  EXPECT_GE(waited, 15s);
}

TEST(RdpConnect, JumpRouteIsLimitedByTheTimeOutAndPassesItsErrorOn) {
  test::TestApp t;
  const auto executor = t.app->runtime->executor();
  connect::JumpRoute failing{
      executor,
      [](std::string host, std::uint16_t port) -> asio::awaitable<Result<UniqueFd>> {
        co_return fail(AppError::msg("o jump host não conseguiu abrir a conexão até " + host + ":" +
                                     std::to_string(port) + ": recusado"));
      },
      {}};
  auto r = connect_rdp_server(target(3389), &failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()),
            "o jump host não conseguiu abrir a conexão até 127.0.0.1:3389: recusado");

  connect::JumpRoute hanging{executor,
                             [](std::string, std::uint16_t) -> asio::awaitable<Result<UniqueFd>> {
                               asio::steady_timer timer(co_await asio::this_coro::executor, 3s);
                               co_await timer.async_wait(asio::use_awaitable);
                               co_return fail(AppError::msg("late"));
                             },
                             {}};
  r = connect_rdp_server(target(3389, 1), &hanging);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "tempo esgotado ao conectar em 127.0.0.1:3389");

  // A bridge that answers hands back its stream, with our end's address.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener.get(), 4);
  socklen_t len = sizeof a;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len);
  connect::JumpRoute working{executor,
                             [a](std::string, std::uint16_t) -> asio::awaitable<Result<UniqueFd>> {
                               UniqueFd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
                               ::connect(c.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
                               co_return std::move(c);
                             },
                             {}};
  auto ok = connect_rdp_server(target(3389), &working);
  ASSERT_TRUE(ok) << error_text(ok.error());
  EXPECT_EQ(ok->local_address.rfind("127.0.0.1:", 0), 0u) << ok->local_address;
}

RdpOpenArgs open_args(std::string id, std::string host, std::uint16_t port) {
  RdpOpenArgs a;
  a.session_id = std::move(id);
  a.connection_id = "conn-1";
  a.rdp.host = std::move(host);
  a.rdp.port = port;
  a.rdp.sound = false;
  a.width = 800;
  a.height = 600;
  return a;
}

bool registered(AppState& state, const std::string& id) { return state.rdp_sessions.contains(id); }

std::size_t closed_count(const test::ByteChannel& ch) {
  std::size_t n = 0;
  for (const auto& m : ch.messages()) n += test::ByteChannel::is_closed(m) ? 1 : 0;
  return n;
}

TEST(RdpOpen, BlankHostFailsBeforeAnythingStarts) {
  test::TestApp t;
  auto ch = std::make_shared<test::ByteChannel>();
  auto r = t.run(rdp_open(t.app, open_args("s", " \t ", 3389), ch));
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "informe o host");
  EXPECT_FALSE(registered(*t.app->state, "s"));
  EXPECT_FALSE(std::filesystem::exists(t.data.path() / "rdp.log"));
}

TEST(RdpOpen, UnreachableServerEndsWithOneClosedAndTheEntryGoneAndLogsRotate) {
  test::TestApp t;
  AppState& state = *t.app->state;
  const auto port = test::free_loopback_port();
  const auto refused_text =
      "não foi possível conectar em 127.0.0.1:" + std::to_string(port) + ": Connection refused";

  auto first = std::make_shared<test::ByteChannel>();
  ASSERT_TRUE(t.run(rdp_open(t.app, open_args("0a1b2c3d-first", " 127.0.0.1 ", port), first)));
  ASSERT_TRUE(first->wait_closed());
  auto events = first->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(
      events[0],
      Json({{"type", "closed"}, {"reason", refused_text}, {"error", true}, {"kind", "other"}}));
  ASSERT_TRUE(test::eventually([&] { return !registered(state, "0a1b2c3d-first"); }));
  EXPECT_FALSE(std::filesystem::exists(t.data.path() / "rdp-anterior.log"));
  const auto first_log = test::read_file(t.data.path() / "rdp.log");
  EXPECT_NE(first_log.find("] [rdp-0a1b2c3d] connect host=127.0.0.1 port=" + std::to_string(port)),
            std::string::npos)
      << first_log;
  EXPECT_NE(first_log.find("falha ao conectar: " + refused_text), std::string::npos);

  // Input for an ended session is no error and goes nowhere.
  const Json key = Json::parse(R"({"type":"key","code":30,"down":true})");
  desktop::send_rdp_input(state, "0a1b2c3d-first", std::span(&key, 1));

  // The second opening moves the first log aside.
  auto second = std::make_shared<test::ByteChannel>();
  ASSERT_TRUE(t.run(rdp_open(t.app, open_args("ab", "127.0.0.1", port), second)));
  ASSERT_TRUE(second->wait_closed());
  ASSERT_TRUE(test::eventually([&] { return !registered(state, "ab"); }));
  EXPECT_EQ(test::read_file(t.data.path() / "rdp-anterior.log"), first_log);
  const auto second_log = test::read_file(t.data.path() / "rdp.log");
  EXPECT_NE(second_log.find("] [rdp-ab] connect"), std::string::npos) << second_log;
  EXPECT_EQ(second_log.find("rdp-0a1b2c3d"), std::string::npos);
  // Lines written after the rotation land in the new file.
  write_rdp_log_line("depois");
  EXPECT_NE(test::read_file(t.data.path() / "rdp.log").find("depois"), std::string::npos);
  EXPECT_EQ(closed_count(*first), 1u);
  EXPECT_EQ(closed_count(*second), 1u);
}

TEST(RdpOpen, TheConnectionsClipboardSettingDecidesWhetherTheDesktopClipboardIsHandedOver) {
  test::TestApp t;
  const auto port = test::free_loopback_port();
  for (const bool shared : {true, false}) {
    int made = 0;
    RdpOpenHooks hooks;
    hooks.local_clipboard = [&made]() -> std::unique_ptr<rdp::LocalClipboard> {
      ++made;
      return nullptr;
    };
    auto args = open_args("clip", "127.0.0.1", port);
    args.rdp.clipboard = shared;
    auto tab = std::make_shared<test::ByteChannel>();
    ASSERT_TRUE(t.run(rdp_open(t.app, args, tab, hooks)));
    ASSERT_TRUE(tab->wait_closed());
    EXPECT_EQ(made, shared ? 1 : 0) << "clipboard " << shared;
    EXPECT_EQ(closed_count(*tab), 1u);
  }
}

TEST(RdpOpen, AReplacedEntryIsNotRemovedByTheOldSessionsEnd) {
  test::TestApp t;
  AppState& state = *t.app->state;
  SilentPort silent;  // both sessions wait in their connect
  auto old_tab = std::make_shared<test::ByteChannel>();
  auto new_tab = std::make_shared<test::ByteChannel>();
  ASSERT_TRUE(t.run(rdp_open(t.app, open_args("same", "127.0.0.1", silent.port()), old_tab)));
  // A close reaches a session that is connecting once its attempt is under way (before that
  // it waits in the queue until the attempt ends); give the first one time to get there.
  ASSERT_TRUE(test::eventually([&] {
    return test::read_file(t.data.path() / "rdp.log").find("connect host=") != std::string::npos;
  }));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(t.run(rdp_open(t.app, open_args("same", "127.0.0.1", silent.port()), new_tab)));

  // The replaced session is told to end; its "closed" passes its own forwarder...
  ASSERT_TRUE(old_tab->wait_closed(10s)) << test::read_file(t.data.path() / "rdp.log");
  EXPECT_EQ(closed_count(*old_tab), 1u);
  // ...which tried its removal before passing it on, and left the new session's entry.
  EXPECT_TRUE(registered(state, "same"));
  EXPECT_TRUE(new_tab->messages().empty());

  const Json close = Json::parse(R"({"type":"close"})");
  desktop::send_rdp_input(state, "same", std::span(&close, 1));
  ASSERT_TRUE(new_tab->wait_closed(10s));
  EXPECT_TRUE(test::eventually([&] { return !registered(state, "same"); }));
  EXPECT_EQ(closed_count(*new_tab), 1u);
}

}  // namespace
}  // namespace pallwyn::rdpclient
