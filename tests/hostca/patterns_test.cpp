#include "hostca/patterns.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "ssh/wire.hpp"

namespace pallwyn::hostca {
namespace {

TEST(WildcardMatch, Table) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"srv?", "srv1", true},
      {"srv?", "srv", false},
      {"srv?", "srv10", false},
      {"*", "", true},
      {"*", "192.0.2.7", true},
      {"", "", true},
      {"", "a", false},
      {"*.example.com", "a.example.com", true},
      {"*.example.com", "example.com", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*a", "ba", true},
      {"a*", "a", true},
      {"**x", "x", true},
      {"?*?", "ab", true},
      {"?*?", "a", false},
      {"Web1", "web1", false},  // case-sensitive
      {"ñ?", "ñé", true},       // one "?" per character, not per byte
      {"?", "é", true},
      {"a*a*a*b", "aaaaaaaaaaab", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(std::string_view(c.pattern), std::string_view(c.text)), c.match)
        << c.pattern << " vs " << c.text;
  }
}

TEST(WildcardMatch, HostilePatternStaysCheap) {
  // Exponential for a recursive matcher; the answer must still come, and be right.
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "*b";
  const std::string text(5000, 'a');
  EXPECT_FALSE(wildcard_match(pattern, text));
  EXPECT_TRUE(wildcard_match(pattern, text + "b"));
}

TEST(HostsApply, Table) {
  struct Case {
    const char* hosts;
    const char* host;
    bool applies;
  };
  const Case cases[] = {
      {"web*, !web9", "web1", true},
      {"web*, !web9", "WEB1", true},
      {"web*, !web9", "web9", false},
      {"web*, !web9", "db1", false},
      {"!web9, web*", "web9", false},  // a negative pattern excludes whatever the order
      {"!db*", "web1", false},         // only negative patterns never apply
      {"a,, b", "b", true},
      {"a,, b", "a", true},
      {"  ", "a", false},
      {"*", "10.0.0.1", true},
      {"*.Exemplo.COM", "x.exemplo.com", true},
      {"ÁRVORE", "árvore", true},  // lower-cased beyond ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hosts_apply(c.hosts, c.host), c.applies) << "'" << c.hosts << "' for " << c.host;
  }
}

TEST(ApplicableCas, SkipsKeysThatDoNotParseAndKeepsOrder) {
  const std::string key_a =
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl a";
  const std::string key_b =
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBhkJ2ITRVC3X1ZVbf7KYO7L2tsn4E7wIZEIqNHWtrVO b";
  std::vector<HostCa> cas = {
      {"1", key_b, "*.corp", "", 0},
      {"2", "garbage", "*", "", 0},
      {"3", key_a, "web*", "", 0},
      {"4", key_a, "*, !web1", "", 0},
  };
  auto digests = applicable_ca_fingerprints(cas, "web1");
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_EQ(digests[0], ssh::sha256(ssh::split_public_key_line(key_a)->blob));
  auto corp = applicable_ca_fingerprints(cas, "x.corp");
  ASSERT_EQ(corp.size(), 2u);
  EXPECT_EQ(corp[0], ssh::sha256(ssh::split_public_key_line(key_b)->blob));
}

}  // namespace
}  // namespace pallwyn::hostca
