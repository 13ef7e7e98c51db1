// host_ca_add / host_ca_remove / host_ca_list on the store and its file.
#include "hostca/store.hpp"

#include <gtest/gtest.h>

#include "harness/test_app.hpp"

namespace pallwyn::hostca {
namespace {

using test::TestApp;

constexpr const char* kKey =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl ca@corp";

TEST(HostCaStore, AddListRemove) {
  TestApp t;
  auto ca = host_ca_add(t.app, std::string("  ") + kKey + "\n", " *.corp, !bad.corp ");
  ASSERT_TRUE(ca) << display_app_error(ca.error());
  EXPECT_EQ(ca->public_key, kKey);
  EXPECT_EQ(ca->hosts, "*.corp, !bad.corp");
  EXPECT_EQ(ca->id.size(), 36u);
  EXPECT_EQ(ca->fingerprint, ssh::sha256_fingerprint(ssh::split_public_key_line(kKey)->blob));
  EXPECT_EQ(ca->fingerprint.size(), 7u + 43u);
  // The same key twice is allowed.
  ASSERT_TRUE(host_ca_add(t.app, kKey, "*"));

  auto file = Json::parse(test::read_file(t.data / "host_cas.json"));
  ASSERT_EQ(file.size(), 2u);
  std::vector<std::string> members;
  for (auto it = file[0].begin(); it != file[0].end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members,
            (std::vector<std::string>{"id", "publicKey", "hosts", "fingerprint", "addedAt"}));
  EXPECT_EQ(host_ca_list_json(t.app), file);

  ASSERT_TRUE(host_ca_remove(t.app, ca->id));
  EXPECT_EQ(load_host_cas(t.app).size(), 1u);
  // An unknown id still rewrites the file.
  std::filesystem::remove(t.data / "host_cas.json");
  ASSERT_TRUE(host_ca_remove(t.app, "no-such-id"));
  EXPECT_TRUE(std::filesystem::exists(t.data / "host_cas.json"));
}

TEST(HostCaStore, RefusesBadInputKeyFirst) {
  TestApp t;
  struct Case {
    std::string key, hosts, error_start;
  };
  const Case cases[] = {
      {"", "", "chave pública da CA inválida: "},
      {"ssh-ed25519 notbase64!", "*", "chave pública da CA inválida: "},
      {"ssh-rsa AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl", "*",
       "chave pública da CA inválida: "},  // named type differs from the key data
      {kKey, "   ", "informe para quais hosts a CA vale"},
  };
  for (const auto& c : cases) {
    auto r = host_ca_add(t.app, c.key, c.hosts);
    ASSERT_FALSE(r) << c.key;
    EXPECT_TRUE(display_app_error(r.error()).starts_with(c.error_start))
        << display_app_error(r.error());
  }
  EXPECT_TRUE(load_host_cas(t.app).empty());
  EXPECT_FALSE(std::filesystem::exists(t.data / "host_cas.json"));
}

}  // namespace
}  // namespace pallwyn::hostca
