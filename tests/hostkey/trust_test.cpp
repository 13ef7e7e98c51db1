// Trust on first use: the store, the prompt and its answers, without any network.
#include "hostkey/trust.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"

namespace pallwyn::hostkey {
namespace {

using test::TestApp;

TrustRequest ssh_request(std::string host, std::string fp, std::string alg = "ssh-ed25519") {
  return {TrustKind::Ssh, std::move(host), 22, std::move(alg), std::move(fp)};
}

TEST(StoreKey, KindsAndCase) {
  EXPECT_EQ(store_key(TrustKind::Ssh, "192.0.2.7", 22), "[192.0.2.7]:22");
  EXPECT_EQ(store_key(TrustKind::Rdp, "192.0.2.7", 3389), "rdp:[192.0.2.7]:3389");
  EXPECT_EQ(store_key(TrustKind::Ftps, "Host.Example", 990), "ftps:[host.example]:990");
  EXPECT_EQ(store_key(TrustKind::Ssh, "ÁRVORE", 2222), "[árvore]:2222");
}

TEST(ConfirmHostTrust, FirstUseAsksAndStores) {
  TestApp t;
  auto ok = t.run(confirm_host_trust(t.app, ssh_request("Srv1", "SHA256:one")));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(*ok);
  auto prompts = t.shell->events("ssh://hostkey");
  ASSERT_EQ(prompts.size(), 1u);
  const Json& p = prompts[0];
  std::vector<std::string> keys;
  for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"requestId", "kind", "host", "port", "algorithm",
                                            "fingerprint", "previous"}));
  EXPECT_EQ(p["requestId"].get<std::string>().size(), 36u);
  EXPECT_EQ(p["kind"], "ssh");
  EXPECT_EQ(p["host"], "Srv1");  // as written; the store key is lower-cased
  EXPECT_TRUE(p["previous"].is_null());

  const std::string file = test::read_file(t.data / "known_hosts.json");
  auto parsed = Json::parse(file);
  ASSERT_TRUE(parsed.contains("[srv1]:22"));
  EXPECT_EQ(parsed["[srv1]:22"]["fingerprint"], "SHA256:one");
  EXPECT_NE(file.back(), '\n');
  EXPECT_EQ(file.substr(0, 4), "{\n  ");

  // Same fingerprint, other algorithm text, other letter case: silent, nothing rewritten.
  const auto before = known_hosts_list(t.app);
  auto again = t.run(confirm_host_trust(t.app, ssh_request("SRV1", "SHA256:one", "ssh-rsa")));
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(t.shell->events("ssh://hostkey").size(), 1u);
  const auto after = known_hosts_list(t.app);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].host.algorithm, "ssh-ed25519");
  EXPECT_EQ(after[0].host.added_at, before[0].host.added_at);
}

TEST(ConfirmHostTrust, ChangedKeyShowsPreviousAndRejectionKeepsIt) {
  TestApp t;
  ASSERT_TRUE(t.run(confirm_host_trust(t.app, ssh_request("srv", "SHA256:old"))).value());
  t.shell->on_hostkey = [](const Json&) { return std::optional<bool>(false); };
  auto rejected = t.run(confirm_host_trust(t.app, ssh_request("srv", "SHA256:new")));
  ASSERT_TRUE(rejected);
  EXPECT_FALSE(*rejected);
  auto prompts = t.shell->events("ssh://hostkey");
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[1]["previous"]["fingerprint"], "SHA256:old");
  EXPECT_EQ(known_hosts_list(t.app)[0].host.fingerprint, "SHA256:old");

  t.shell->on_hostkey = [](const Json&) { return std::optional<bool>(true); };
  ASSERT_TRUE(
      t.run(confirm_host_trust(t.app, ssh_request("srv", "SHA256:new", "ssh-rsa"))).value());
  const auto list = known_hosts_list(t.app);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].host.fingerprint, "SHA256:new");
  EXPECT_EQ(list[0].host.algorithm, "ssh-rsa");
}

TEST(ConfirmHostTrust, KindsAreSeparateEntries) {
  TestApp t;
  for (auto kind : {TrustKind::Ssh, TrustKind::Rdp, TrustKind::Ftps}) {
    ASSERT_TRUE(t.run(confirm_host_trust(t.app, {kind, "h", 443, "X", "F"})).value());
  }
  EXPECT_EQ(t.shell->events("ssh://hostkey").size(), 3u);
  std::vector<std::string> keys;
  for (const auto& e : known_hosts_list(t.app)) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"[h]:443", "ftps:[h]:443", "rdp:[h]:443"}));
}

TEST(ConfirmHostTrust, NoAnswerMeansNoAndALateAnswerChangesNothing) {
  TestApp t;
  std::string id;
  t.shell->on_hostkey = [&](const Json& p) {
    id = p["requestId"].get<std::string>();
    return std::optional<bool>();
  };
  auto r = t.run(
      confirm_host_trust(t.app, ssh_request("srv", "SHA256:x"), std::chrono::milliseconds(50)));
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_TRUE(known_hosts_list(t.app).empty());
  { EXPECT_TRUE(t.app->state->pending_host_keys.empty()); }
  hostkey_respond(t.app, id, true);  // after the time-out: no waiter, no effect
  EXPECT_TRUE(known_hosts_list(t.app).empty());
  EXPECT_FALSE(std::filesystem::exists(t.data / "known_hosts.json"));
}

TEST(ConfirmHostTrust, UnwritableStoreFailsButKeepsTrustInMemory) {
  // A folder that is really a file: unwritable even for root.
  TestApp t;
  test::write_file(t.data / "blocker", "x");
  t.app->state->known_hosts.path = t.data / "blocker" / "known_hosts.json";
  auto r = t.run(confirm_host_trust(t.app, ssh_request("srv", "SHA256:x")));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<AppError::Io>());
  // Still trusted: the next check passes without a prompt.
  auto again = t.run(confirm_host_trust(t.app, ssh_request("srv", "SHA256:x")));
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(t.shell->events("ssh://hostkey").size(), 1u);
}

TEST(KnownHostsRemove, RewritesOnlyWhenSomethingWentAway) {
  TestApp t;
  ASSERT_TRUE(t.run(confirm_host_trust(t.app, ssh_request("srv", "SHA256:x"))).value());
  const auto path = t.data / "known_hosts.json";
  std::filesystem::remove(path);
  ASSERT_TRUE(known_hosts_remove(t.app, "[nope]:22"));
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(known_hosts_remove(t.app, "[srv]:22"));
  EXPECT_EQ(test::read_file(path), "{}");
  EXPECT_EQ(known_hosts_list_json(t.app), Json::array());
}

}  // namespace
}  // namespace pallwyn::hostkey
