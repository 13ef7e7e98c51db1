// Server key checks against real sshd: trust on first use, changed keys, host certificates,
// and the connect time-out, which stands still while a prompt waits for the user.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "connect/chain.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "hostca/store.hpp"
#include "hostkey/trust.hpp"
#include "ssh/connection.hpp"

namespace pallwyn::test {
namespace {

records::ConnectionNode password_node(std::uint16_t port, std::uint32_t timeout = 10) {
  records::ConnectionNode node;
  node.id = "n";
  records::SshConfig config;
  config.host = "127.0.0.1";
  config.port = port;
  config.username = ssh_test_account().user;
  config.auth = {records::SshAuth::Password{}};
  config.connect_timeout_secs = timeout;
  node.ssh = config;
  return node;
}

std::optional<records::Secret> password() {
  records::Secret s;
  s.password = ssh_test_account().password;
  return s;
}

Result<ssh::SshConnectionPtr> connect(TestApp& t, std::uint16_t port, std::uint32_t timeout = 10) {
  auto r = t.run(connect::connect_ssh_chain(t.app, password_node(port, timeout), password()));
  if (r) t.run(ssh::ssh_disconnect(*r));
  return r;
}

TEST(ServerKey, ChangedKeyAsksWithThePreviousOneAndRejectionRefuses) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  TestApp t;
  ASSERT_TRUE(connect(t, sshd.port()));
  const std::string old_fp = sshd.host_key_fingerprint();
  ASSERT_TRUE(connect(t, sshd.port()));  // known now: no second prompt
  EXPECT_EQ(t.shell->events("ssh://hostkey").size(), 1u);

  sshd.replace_host_key();
  ASSERT_TRUE(sshd.ok());
  t.shell->on_hostkey = [](const Json&) { return std::optional<bool>(false); };
  auto refused = connect(t, sshd.port());
  ASSERT_FALSE(refused);
  EXPECT_EQ(display_app_error(refused.error()), "chave do host rejeitada");
  auto prompts = t.shell->events("ssh://hostkey");
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[1]["previous"]["fingerprint"], old_fp);
  EXPECT_EQ(prompts[1]["fingerprint"], sshd.host_key_fingerprint());
  EXPECT_EQ(hostkey::known_hosts_list(t.app)[0].host.fingerprint, old_fp);

  t.shell->on_hostkey = [](const Json&) { return std::optional<bool>(true); };
  ASSERT_TRUE(connect(t, sshd.port()));
  EXPECT_EQ(hostkey::known_hosts_list(t.app)[0].host.fingerprint, sshd.host_key_fingerprint());
}

TEST(ServerKey, HostCertificateTable) {
  struct Case {
    std::string name;
    std::string principals;
    std::string validity;
    bool signed_by_registered_ca;
    std::string ca_hosts;
    std::string error;  // empty: connects without a prompt
    bool prompt = false;
  };
  const Case cases[] = {
      {"valid", "127.0.0.1,localhost", "20200101:20400101", true, "127.0.0.*", ""},
      {"expired", "127.0.0.1", "20200101:20210101", true, "127.0.0.1",
       "certificado do host recusado: fora da validade"},
      {"not yet valid", "127.0.0.1", "20400101:20410101", true, "127.0.0.1",
       "certificado do host recusado: fora da validade"},
      {"wrong principals", "db1,db2", "20200101:20400101", true, "*",
       "certificado do host recusado: não vale para o nome 127.0.0.1 (vale para: db1, db2)"},
      {"unknown CA", "127.0.0.1", "20200101:20400101", false, "*",
       "certificado do host recusado: não foi assinado pela CA confiável para este host"},
      {"CA for other hosts: plain trust on first use", "127.0.0.1", "20200101:20400101", true,
       "*.corp", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir keys;
    make_key(keys / "ca");
    make_key(keys / "other_ca");
    SshdOptions options;
    options.host_ca_key = keys / (c.signed_by_registered_ca ? "ca" : "other_ca");
    options.host_cert_principals = c.principals;
    options.host_cert_validity = c.validity;
    Sshd sshd(options);
    ASSERT_TRUE(sshd.ok());
    TestApp t;
    ASSERT_TRUE(hostca::host_ca_add(t.app, read_file(keys / "ca.pub"), c.ca_hosts));
    auto r = connect(t, sshd.port());
    if (c.error.empty()) {
      EXPECT_TRUE(r) << display_app_error(r.error());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(display_app_error(r.error()), c.error);
    }
    auto prompts = t.shell->events("ssh://hostkey");
    ASSERT_EQ(prompts.size(), c.prompt ? 1u : 0u)
        << (prompts.empty() ? Json() : prompts[0]).dump() << sshd.log();
    if (c.prompt) {
      // The certificate stands for the key it certifies.
      EXPECT_EQ(prompts[0]["fingerprint"], sshd.host_key_fingerprint());
      EXPECT_EQ(prompts[0]["algorithm"], "ssh-ed25519");
    } else {
      EXPECT_TRUE(hostkey::known_hosts_list(t.app).empty());  // a CA's word stores nothing
    }
  }
}

// The time spent reading the question is the user's, not the server's: with a one-second
// connect time-out, a key accepted after 20 s still connects, and the key is kept.
TEST(ServerKey, APromptAnsweredLateStillConnects) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  TestApp t;
  std::thread answerer;
  t.shell->on_hostkey = [&](const Json& p) {
    const std::string id = p["requestId"].get<std::string>();
    answerer = std::thread([&t, id] {
      std::this_thread::sleep_for(std::chrono::seconds(20));
      hostkey::hostkey_respond(t.app, id, true);
    });
    return std::optional<bool>();
  };
  auto r = connect(t, sshd.port(), 1);
  if (answerer.joinable()) answerer.join();
  ASSERT_TRUE(r) << display_app_error(r.error()) << "\n" << sshd.log();
  EXPECT_EQ(t.shell->events("ssh://hostkey").size(), 1u);
  ASSERT_EQ(hostkey::known_hosts_list(t.app).size(), 1u);
  // Known now: connects again without a question, within the same short time-out.
  t.shell->on_hostkey = [](const Json&) { return std::optional<bool>(false); };
  EXPECT_TRUE(connect(t, sshd.port(), 1));
  EXPECT_EQ(t.shell->events("ssh://hostkey").size(), 1u);
}

TEST(ServerKey, SilentServerTimesOut) {
  // Accepts the TCP connection and never says a word.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::listen(listener, 4);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const auto port = ntohs(addr.sin_port);
  TestApp t;
  auto r = connect(t, port, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(display_app_error(r.error()),
            "tempo esgotado ao conectar em 127.0.0.1:" + std::to_string(port));
  ::close(listener);
}

}  // namespace
}  // namespace pallwyn::test
