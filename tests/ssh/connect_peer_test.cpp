// Connections to real OpenSSH servers on loopback: methods, partial success, and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "connect/chain.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "ssh/channel.hpp"
#include "ssh/connection.hpp"
#include "ssh/remote_run.hpp"

namespace pallwyn::test {
namespace {

records::ConnectionNode ssh_node(std::string id, std::uint16_t port, records::SshAuth auth,
                                 std::string host = "127.0.0.1") {
  records::ConnectionNode node;
  node.id = std::move(id);
  records::SshConfig config;
  config.host = std::move(host);
  config.port = port;
  config.username = ssh_test_account().user;
  config.auth = std::move(auth);
  config.connect_timeout_secs = 10;
  node.ssh = config;
  return node;
}

records::Secret password_secret(std::optional<std::string> password) {
  records::Secret s;
  s.password = std::move(password);
  return s;
}

TEST(SshConnect, PasswordConnectionRunsACommand) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  TestApp t;
  auto node = ssh_node("c1", sshd.port(), {records::SshAuth::Password{}});
  auto conn =
      t.run(connect::connect_ssh_chain(t.app, node, password_secret(ssh_test_account().password)));
  ASSERT_TRUE(conn) << display_app_error(conn.error()) << "\n" << sshd.log();
  auto out = t.run(run_remote(*conn, "echo hello"));
  ASSERT_TRUE(out) << display_app_error(out.error());
  EXPECT_EQ(*out, "hello\n");
  // The first connection asked once and stored the key under the configured host.
  auto prompts = t.shell->events("ssh://hostkey");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0]["fingerprint"], sshd.host_key_fingerprint());
  EXPECT_TRUE(prompts[0]["previous"].is_null());

  // A channel that outlives its connection's disconnect fails cleanly and goes away safely.
  auto open = t.run(ssh::SshChannel::open_session(*conn));
  ASSERT_TRUE(open);
  t.run(ssh::ssh_disconnect(*conn));
  EXPECT_TRUE(ssh::ssh_connection_closed(*conn));
  std::vector<std::uint8_t> buf(16);
  EXPECT_FALSE(t.run((*open)->read_some(buf)));
  EXPECT_FALSE(t.run((*open)->request_exec("true")));
  open->reset();
  t.run(ssh::ssh_disconnect(*conn));  // twice: harmless
}

records::SshAuth key_auth(std::string path, std::optional<std::string> cert = std::nullopt) {
  return {records::SshAuth::PrivateKey{std::move(path), std::move(cert)}};
}

// One way in: how the server is set up, what the connection carries, what must come out.
struct AuthCase {
  std::string name;
  std::function<void(const TempDir&, SshdOptions&)> server;
  std::function<records::SshAuth(const TempDir&)> auth;
  std::function<records::Secret(const TempDir&)> secret;
  std::string error;  // empty: connects; otherwise the start of the error text
};

records::Secret with_password() { return password_secret(ssh_test_account().password); }

std::string pub(const TempDir& d, const std::string& name) {
  return read_file(d / (name + ".pub"));
}

void puttygen(const TempDir& d, const std::string& key, int version,
              const std::string& passphrase) {
  write_file(d / "pp", passphrase);
  std::vector<std::string> argv = {"/usr/bin/puttygen",
                                   (d / key).string(),
                                   "-q",
                                   "-O",
                                   "private",
                                   "-o",
                                   (d / (key + ".ppk")).string(),
                                   "--ppk-param",
                                   "version=" + std::to_string(version)};
  if (!passphrase.empty()) argv.insert(argv.end(), {"--new-passphrase", (d / "pp").string()});
  std::string out;
  EXPECT_EQ(run_program(argv, &out), 0) << out;
}

TEST(SshConnect, AuthenticationTable) {
  const std::string user = ssh_test_account().user;
  auto none = [](const TempDir&) { return records::Secret{}; };
  auto pw = [](const TempDir&) { return with_password(); };
  auto password_method = [](const TempDir&) {
    return records::SshAuth{records::SshAuth::Password{}};
  };
  auto key_file = [](const TempDir& d) { return key_auth((d / "id").string()); };
  auto key_passphrase = [](const TempDir&) {
    records::Secret s;
    s.passphrase = "pw-12345";
    return s;
  };
  const std::vector<AuthCase> cases = {
      {"password", nullptr, password_method, pw, ""},
      {"wrong password", nullptr, password_method,
       [](const TempDir&) { return password_secret("not it"); },
       "autenticação recusada para " + user + "@127.0.0.1"},
      {"no password known", nullptr, password_method, none,
       "nenhuma senha informada para esta conexão"},
      {"password answered through PAM keyboard-interactive",
       [](const TempDir&, SshdOptions& o) {
         o.use_pam = true;
         o.config = {"PasswordAuthentication no", "KbdInteractiveAuthentication yes"};
       },
       password_method, pw, ""},
      {"server offers neither password nor keyboard-interactive",
       [](const TempDir&, SshdOptions& o) {
         o.config = {"PasswordAuthentication no", "KbdInteractiveAuthentication no"};
       },
       password_method, pw, "autenticação recusada para"},
      {"ed25519 key file",
       [](const TempDir& d, SshdOptions& o) {
         make_key(d / "id");
         o.authorized_keys = {pub(d, "id")};
       },
       key_file, none, ""},
      {"encrypted PEM RSA key with its passphrase",
       [](const TempDir& d, SshdOptions& o) {
         run_program({"/usr/bin/ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N",
                      "pw-12345", "-f", (d / "id").string()});
         o.authorized_keys = {pub(d, "id")};
       },
       key_file, key_passphrase, ""},
      {"encrypted PKCS#8 key with its passphrase",
       [](const TempDir& d, SshdOptions& o) {
         run_program({"/usr/bin/ssh-keygen", "-q", "-t", "ecdsa", "-m", "PKCS8", "-N", "pw-12345",
                      "-f", (d / "id").string()});
         o.authorized_keys = {pub(d, "id")};
       },
       key_file, key_passphrase, ""},
      {"encrypted key without a passphrase",
       [](const TempDir& d, SshdOptions& o) {
         make_key(d / "id", "ed25519", "pw-12345");
         o.authorized_keys = {pub(d, "id")};
       },
       key_file, none, "não foi possível ler a chave "},
      {"key stored in the vault wins over a missing key file",
       [](const TempDir& d, SshdOptions& o) {
         make_key(d / "id");
         o.authorized_keys = {pub(d, "id")};
       },
       [](const TempDir& d) { return key_auth((d / "missing").string()); },
       [](const TempDir& d) {
         records::Secret s;
         s.private_key = read_file(d / "id");
         return s;
       },
       ""},
      {"PuTTY key, format 2",
       [](const TempDir& d, SshdOptions& o) {
         make_key(d / "id");
         puttygen(d, "id", 2, "");
         o.authorized_keys = {pub(d, "id")};
       },
       [](const TempDir& d) { return key_auth((d / "id.ppk").string()); }, none, ""},
      {"PuTTY key, format 3 with Argon2 passphrase",
       [](const TempDir& d, SshdOptions& o) {
         make_key(d / "id", "rsa");
         puttygen(d, "id", 3, "pass phrase");
         o.authorized_keys = {pub(d, "id")};
       },
       [](const TempDir& d) { return key_auth((d / "id.ppk").string()); },
       [](const TempDir&) {
         records::Secret s;
         s.passphrase = "pass phrase";
         return s;
       },
       ""},
      {"user certificate found beside the key (blank certPath)",
       [](const TempDir& d, SshdOptions& o) {
         make_key(d / "ca");
         make_key(d / "id");
         sign_key(d / "ca", d / "id", false, ssh_test_account().user);
         o.trusted_user_ca = d / "ca.pub";
       },
       [](const TempDir& d) { return key_auth((d / "id").string(), "   "); }, none, ""},
      {"user certificate stored in the vault with a trailing newline",
       [](const TempDir& d, SshdOptions& o) {
         make_key(d / "ca");
         make_key(d / "id");
         sign_key(d / "ca", d / "id", false, ssh_test_account().user);
         o.trusted_user_ca = d / "ca.pub";
       },
       [](const TempDir&) { return key_auth("/nonexistent"); },
       [](const TempDir& d) {
         records::Secret s;
         s.private_key = read_file(d / "id");
         s.certificate = read_file(d / "id-cert.pub") + "\n";
         return s;
       },
       ""},
      {"certPath naming no file",
       [](const TempDir& d, SshdOptions& o) {
         make_key(d / "id");
         o.authorized_keys = {pub(d, "id")};
       },
       [](const TempDir& d) {
         return key_auth((d / "id").string(), (d / "nope-cert.pub").string());
       },
       none, "não foi possível ler o certificado "},
      {"key then password (partial success)",
       [](const TempDir& d, SshdOptions& o) {
         make_key(d / "id");
         o.authorized_keys = {pub(d, "id")};
         o.config = {"AuthenticationMethods publickey,password"};
       },
       key_file, pw, ""},
      {"partial success but no password known",
       [](const TempDir& d, SshdOptions& o) {
         make_key(d / "id");
         o.authorized_keys = {pub(d, "id")};
         o.config = {"AuthenticationMethods publickey,password", "KbdInteractiveAuthentication no"};
       },
       key_file, none, "autenticação recusada para"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir keys;
    chmod(keys.path().c_str(), 0755);
    SshdOptions options;
    if (c.server) c.server(keys, options);
    Sshd sshd(options);
    ASSERT_TRUE(sshd.ok());
    TestApp t;
    auto node = ssh_node("c", sshd.port(), c.auth(keys));
    auto conn = t.run(connect::connect_ssh_chain(t.app, node, c.secret(keys)));
    if (c.error.empty()) {
      ASSERT_TRUE(conn) << display_app_error(conn.error()) << "\n" << sshd.log();
      auto out = t.run(run_remote(*conn, "id -un"));
      ASSERT_TRUE(out) << display_app_error(out.error());
      EXPECT_EQ(*out, user + "\n");
      t.run(ssh::ssh_disconnect(*conn));
    } else {
      ASSERT_FALSE(conn);
      EXPECT_TRUE(display_app_error(conn.error()).starts_with(c.error))
          << display_app_error(conn.error());
    }
    // Only the trust prompt reached the page: no keyboard-interactive question went to the user.
    EXPECT_TRUE(t.shell->events("ssh://kbd-interactive").empty());
  }
}

}  // namespace
}  // namespace pallwyn::test
