// Keyboard-interactive rounds and forms. OpenSSH's sshd cannot be told to ask arbitrary
// questions, so the server here is our own small scripted one on libssh's server API.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "connect/chain.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "ssh/connection.hpp"

namespace pallwyn::test {
namespace {

struct Question {
  std::string text;
  bool echo;
};
using Round = std::vector<Question>;

// Asks the scripted rounds in order, then accepts; records every answer it received.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<Round> rounds) : rounds_(std::move(rounds)) {
    make_key(dir_ / "host");
    bind_ = ssh_bind_new();
    const std::string key = (dir_ / "host").string();
    ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
    unsigned int any = 0;
    ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDPORT, &any);
    ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_HOSTKEY, key.c_str());
    EXPECT_EQ(ssh_bind_listen(bind_), SSH_OK) << ssh_get_error(bind_);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(ssh_bind_get_fd(bind_), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    // Wakes an accept that no client came to (a case that failed before connecting).
    ::shutdown(ssh_bind_get_fd(bind_), SHUT_RDWR);
    thread_.join();
    ssh_bind_free(bind_);
  }
  std::uint16_t port() const { return port_; }
  // True once the client's connection has ended on this side. After the guard the connection
  // is cut so that a broken case fails instead of hanging.
  bool wait_finished() {
    std::unique_lock lock(mutex_);
    if (finished_cv_.wait_for(lock, std::chrono::seconds(60), [&] { return finished_; })) {
      return true;
    }
    if (session_fd_ >= 0) ::shutdown(session_fd_, SHUT_RDWR);
    return false;
  }
  std::vector<std::vector<std::string>> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  void serve() {
    ssh_session s = ssh_new();
    const bool accepted = ssh_bind_accept(bind_, s) == SSH_OK;
    if (accepted) {
      std::lock_guard lock(mutex_);
      session_fd_ = ssh_get_fd(s);
    }
    if (!accepted || ssh_handle_key_exchange(s) != SSH_OK) {
      end(s);
      return;
    }
    ssh_set_auth_methods(s, SSH_AUTH_METHOD_INTERACTIVE);
    std::size_t next = 0;
    while (ssh_message m = ssh_message_get(s)) {
      const bool kbd = ssh_message_type(m) == SSH_REQUEST_AUTH &&
                       ssh_message_subtype(m) == SSH_AUTH_METHOD_INTERACTIVE;
      if (!kbd) {
        ssh_message_reply_default(m);
        ssh_message_free(m);
        continue;
      }
      if (ssh_message_auth_kbdint_is_response(m)) {
        std::vector<std::string> got;
        for (int i = 0; i < ssh_userauth_kbdint_getnanswers(s); ++i) {
          got.emplace_back(ssh_userauth_kbdint_getanswer(s, static_cast<unsigned>(i)));
        }
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(got));
      }
      if (next < rounds_.size()) {
        const Round& r = rounds_[next++];
        std::vector<const char*> prompts;
        std::vector<char> echo;
        for (const auto& q : r) {
          prompts.push_back(q.text.c_str());
          echo.push_back(q.echo ? 1 : 0);
        }
        ssh_message_auth_interactive_request(m, "name", "instructions",
                                             static_cast<unsigned>(r.size()), prompts.data(),
                                             echo.data());
      } else {
        ssh_message_auth_reply_success(m, 0);
      }
      ssh_message_free(m);
    }
    end(s);
  }

  void end(ssh_session s) {
    {
      std::lock_guard lock(mutex_);
      session_fd_ = -1;
    }
    ssh_disconnect(s);
    ssh_free(s);
    std::lock_guard lock(mutex_);
    finished_ = true;
    finished_cv_.notify_all();
  }

  TempDir dir_;
  std::vector<Round> rounds_;
  ssh_bind bind_ = nullptr;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool finished_ = false;
  int session_fd_ = -1;
  std::vector<std::vector<std::string>> answers_;
};

TEST(KeyboardInteractive, Table) {
  const std::string stored = "stored-pw";
  struct Case {
    std::string name;
    std::vector<Round> rounds;
    std::optional<std::vector<std::string>> user;    // what the user types; none: cancels
    std::vector<std::vector<std::string>> received;  // per round, as the server got them
    std::size_t prompts;                             // questions that reached the user
    std::string error;
  };
  const Round hidden_pw = {{"Password: ", false}};
  const std::vector<std::string> typed = {"typed"};
  const Case cases[] = {
      {"a lone hidden password question is answered with the stored password",
       {{{"Senha do usuário:", false}}},
       typed,
       {{stored}},
       0,
       ""},
      {"any mix of capitals", {{{"PaSSwoRD for root", false}}}, typed, {{stored}}, 0, ""},
      {"an echoed password question goes to the user",
       {{{"password (shown)", true}}},
       typed,
       {{"typed"}},
       1,
       ""},
      {"two questions go to the user",
       {{{"Password:", false}, {"Code:", true}}},
       std::vector<std::string>{"a", "b"},
       {{"a", "b"}},
       1,
       ""},
      {"a second password question goes to the user",
       {hidden_pw, hidden_pw},
       typed,
       {{stored}, {"typed"}},
       1,
       ""},
      {"empty rounds are answered without asking", {{}, {}}, typed, {{}, {}}, 0, ""},
      {"nine rounds and the success make ten replies", std::vector<Round>(9, Round{}), typed,
       std::vector<std::vector<std::string>>(9), 0, ""},
      {"an eleventh reply is one too many", std::vector<Round>(10, Round{}), typed,
       std::vector<std::vector<std::string>>(10), 0,
       "o servidor fez perguntas demais na autenticação"},
      {"the user cancels", {{{"Code:", true}}}, std::nullopt, {}, 1, "verificação cancelada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.rounds);
    TestApp t;
    t.shell->on_kbd = [&](const Json&) { return c.user; };
    records::ConnectionNode node;
    node.id = "k";
    records::SshConfig config;
    config.host = "127.0.0.1";
    config.port = server.port();
    config.username = "someone";
    config.auth = {records::SshAuth::Password{}};
    node.ssh = config;
    records::Secret secret;
    secret.password = stored;
    auto conn = t.run(connect::connect_ssh_chain(t.app, node, secret));
    if (c.error.empty()) {
      EXPECT_TRUE(conn) << display_app_error(conn.error());
    } else {
      ASSERT_FALSE(conn);
      EXPECT_EQ(display_app_error(conn.error()), c.error);
    }
    if (conn) t.run(ssh::ssh_disconnect(*conn));
    // Once connect or disconnect returned, the server has seen the connection end.
    EXPECT_TRUE(server.wait_finished());
    auto prompts = t.shell->events("ssh://kbd-interactive");
    EXPECT_EQ(prompts.size(), c.prompts);
    if (!prompts.empty()) {
      EXPECT_EQ(prompts[0]["host"], "127.0.0.1");
      EXPECT_EQ(prompts[0]["user"], "someone");
      EXPECT_EQ(prompts[0]["name"], "name");
      EXPECT_EQ(prompts[0]["fields"].size(), c.rounds.back().size());
    }
    if (c.error.empty()) {
      EXPECT_EQ(server.answers(), c.received);
    }
  }
}

}  // namespace
}  // namespace pallwyn::test
