// One hop against real sshd with the trust handed in: the SSH layer asks only the HostTrust it
// is given, touches no store of the application and shows no prompt.
#include <gtest/gtest.h>

#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "ssh/connection.hpp"
#include "ssh/wire.hpp"

namespace pallwyn::test {
namespace {

ssh::HopSettings password_hop(std::uint16_t port) {
  return {.host = "127.0.0.1",
          .port = port,
          .username = ssh_test_account().user,
          .method = ssh::AuthMethod::Password,
          .keepalive_secs = 0,
          .connect_timeout_secs = 10};
}

Result<ssh::SshConnectionPtr> hop(TestApp& t, std::uint16_t port,
                                  std::shared_ptr<ScriptedTrust> trust) {
  ssh::Credentials credentials{SecretText(ssh_test_account().password), std::nullopt};
  auto r = t.run(ssh::connect_ssh_hop(t.app, password_hop(port), {}, std::move(credentials),
                                      std::move(trust), nullptr));
  if (r) t.run(ssh::ssh_disconnect(*r));
  return r;
}

ssh::Bytes public_blob(const std::filesystem::path& pub) {
  const std::string text = read_file(pub);
  auto line = ssh::split_public_key_line(std::string_view(text).substr(0, text.find('\n')));
  EXPECT_TRUE(line) << pub;
  return line ? line->blob : ssh::Bytes{};
}

TEST(Hop, AsksTheHandedInTrustAndNothingElse) {
  struct Case {
    std::string name;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {{"accepted", std::nullopt}, {"refused", "not this server"}};
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    auto trust = std::make_shared<ScriptedTrust>();
    trust->refuse_with(c.refusal);
    auto r = hop(t, sshd.port(), trust);
    if (c.refusal) {
      ASSERT_FALSE(r);
      EXPECT_EQ(display_app_error(r.error()), *c.refusal);
    } else {
      EXPECT_TRUE(r) << display_app_error(r.error());
    }
    EXPECT_EQ(trust->certificate_questions(), std::vector<std::string>{"127.0.0.1"});
    const auto asked = trust->verified();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].host, "127.0.0.1");
    EXPECT_EQ(asked[0].port, sshd.port());
    EXPECT_EQ(asked[0].key_blob, public_blob(sshd.host_key().string() + ".pub"));
    EXPECT_TRUE(t.shell->events("ssh://hostkey").empty());
    EXPECT_FALSE(std::filesystem::exists(t.data / "known_hosts.json"));
  }
}

TEST(Hop, ProbesForACertificateOnlyWhenTheTrustWantsOne) {
  TempDir keys;
  make_key(keys / "ca");
  SshdOptions options;
  options.host_ca_key = keys / "ca";
  Sshd sshd(options);
  ASSERT_TRUE(sshd.ok());
  for (bool wants : {false, true}) {
    SCOPED_TRACE(wants ? "wants a certificate" : "plain key");
    TestApp t;
    auto trust = std::make_shared<ScriptedTrust>();
    trust->certificate = wants;
    ASSERT_TRUE(hop(t, sshd.port(), trust));
    const auto asked = trust->verified();
    ASSERT_EQ(asked.size(), 1u);
    // Asked for it, the trust judges the certificate; otherwise the plain key it certifies.
    const auto expected = wants ? public_blob(sshd.host_key().string() + "-cert.pub")
                                : public_blob(sshd.host_key().string() + ".pub");
    EXPECT_EQ(asked[0].key_blob, expected) << sshd.log();
    EXPECT_EQ(ssh::is_cert_algorithm(asked[0].key_blob), wants);
  }
}

}  // namespace
}  // namespace pallwyn::test
