// The "agent" method against OpenSSH's ssh-agent and sshd.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "connect/chain.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "ssh/connection.hpp"

namespace pallwyn::test {
namespace {

// Whether a Unix socket takes connections (its file appears at bind, before listen).
bool accepts(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

class Agent {
 public:
  Agent() {
    if (!require_program("/usr/bin/ssh-agent", "openssh-client")) return;
    socket_ = dir_ / "agent.sock";
    pid_ = fork();
    if (pid_ == 0) {
      unsetenv("SSH_ASKPASS");
      unsetenv("DISPLAY");
      execl("/usr/bin/ssh-agent", "ssh-agent", "-D", "-a", socket_.c_str(), nullptr);
      _exit(127);
    }
    eventually([&] { return accepts(socket_); });
    setenv("SSH_AUTH_SOCK", socket_.c_str(), 1);
  }
  ~Agent() {
    unsetenv("SSH_AUTH_SOCK");
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  void add(const std::filesystem::path& key, bool confirm = false) {
    std::vector<std::string> argv = {"/usr/bin/ssh-add", "-q"};
    if (confirm) argv.push_back("-c");
    argv.push_back(key.string());
    std::string out;
    EXPECT_EQ(run_program(argv, &out), 0) << out;
  }

 private:
  TempDir dir_;
  std::filesystem::path socket_;
  pid_t pid_ = -1;
};

records::ConnectionNode agent_node(std::uint16_t port) {
  records::ConnectionNode n;
  n.id = "a";
  records::SshConfig c;
  c.host = "127.0.0.1";
  c.port = port;
  c.username = ssh_test_account().user;
  c.auth = {records::SshAuth::Agent{}};
  n.ssh = c;
  return n;
}

TEST(SshAgent, Table) {
  struct Case {
    std::string name;
    // Keys: "stranger" (not authorised), "friend" (authorised), "certified" (CA-signed),
    // "careful" (authorised, needs a confirmation nobody can give).
    std::vector<std::string> loaded;
    bool agent_running = true;
    std::string error;  // empty: connects
  };
  const Case cases[] = {
      {"a refused identity, then an accepted one", {"stranger", "friend"}, true, ""},
      {"a certificate in the agent", {"certified"}, true, ""},
      {"only refused identities", {"stranger"}, true, "autenticação recusada para"},
      {"a signing refusal stops at once", {"careful", "friend"}, true, "agente SSH: "},
      {"no identities", {}, true, "o agente SSH não tem nenhuma chave carregada"},
      {"no agent", {}, false, "nenhum agente SSH encontrado (SSH_AUTH_SOCK)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir keys;
    chmod(keys.path().c_str(), 0755);
    for (const char* k : {"stranger", "friend", "certified", "careful", "ca"}) make_key(keys / k);
    sign_key(keys / "ca", keys / "certified", false, ssh_test_account().user);
    SshdOptions options;
    options.authorized_keys = {read_file(keys / "friend.pub"), read_file(keys / "careful.pub")};
    options.trusted_user_ca = keys / "ca.pub";
    Sshd sshd(options);
    ASSERT_TRUE(sshd.ok());
    std::optional<Agent> agent;
    if (c.agent_running) {
      agent.emplace();
      for (const auto& k : c.loaded) agent->add(keys / k, k == "careful");
    } else {
      unsetenv("SSH_AUTH_SOCK");
    }
    TestApp t;
    auto conn = t.run(connect::connect_ssh_chain(t.app, agent_node(sshd.port()), std::nullopt));
    if (c.error.empty()) {
      EXPECT_TRUE(conn) << display_app_error(conn.error()) << sshd.log();
      if (conn) t.run(ssh::ssh_disconnect(*conn));
    } else {
      ASSERT_FALSE(conn);
      EXPECT_TRUE(display_app_error(conn.error()).starts_with(c.error))
          << display_app_error(conn.error());
    }
  }
}

}  // namespace
}  // namespace pallwyn::test
