// The audit file: one compact line per entry, "ts" last or in place, created owner-only, and
// the provider key cut out of whatever the page put in it.
#include "ai/audit.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "ai/request.hpp"
#include "ai/vault_fixture.hpp"
#include "harness/test_app.hpp"
#include "lib/read_file.hpp"

namespace pallwyn::ai {
namespace {

using pallwyn::test::TestApp;

std::vector<std::string> lines_of(const std::filesystem::path& p) {
  std::vector<std::string> out;
  std::istringstream in(read_whole_file(p).value());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(AiAudit, AppendsCompactLinesOwnerOnlyWithTheTime) {
  TestApp t;
  const auto path = audit_path(t.app->state->data_dir);
  EXPECT_EQ(path, t.app->state->data_dir / "ai-audit.jsonl");
  EXPECT_FALSE(std::filesystem::exists(path));

  const mode_t old_mask = ::umask(0);  // even with no mask the file is the owner's only
  ASSERT_TRUE(t.run(ai_audit(t.app, Json::parse(R"({"request":"a\nb","tool":"ping"})"))));
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(t.run(ai_audit(t.app, Json::parse(R"({"ts":5,"tool":"x"})"))));
  ASSERT_TRUE(t.run(ai_audit(t.app, Json::parse(R"([1,"two"])"))));
  ASSERT_TRUE(t.run(ai_audit(t.app, Json("só texto"))));

  auto lines = lines_of(path);
  ASSERT_EQ(lines.size(), 4u);
  auto first = Json::parse(lines[0]);
  EXPECT_TRUE(lines[0].starts_with(R"({"request":"a\nb","tool":"ping","ts":)")) << lines[0];
  EXPECT_GT(first["ts"].get<std::uint64_t>(), 1700000000u);
  EXPECT_TRUE(lines[1].starts_with(R"({"ts":)")) << "replaced in place: " << lines[1];
  EXPECT_TRUE(lines[1].ends_with(R"(,"tool":"x"})"));
  EXPECT_EQ(lines[2], R"([1,"two"])");
  EXPECT_EQ(lines[3], R"("só texto")");
}

TEST(AiAudit, TheProviderKeyNeverLandsInTheFile) {
  TestApp t;
  pallwyn::test::unlock_test_vault(*t.app->state);
  ASSERT_TRUE(
      t.run(ai_key_save(t.app, AiProvider::OpenAi, "https://api.example.com", "sk-secret-123")));
  Json entry = Json::parse(R"({"request":"use sk-secret-123 please",
      "command":"curl -H 'Authorization: Bearer sk-secret-123' x",
      "sk-secret-123":["sk-secret-123sk-secret-123"]})");
  ASSERT_TRUE(t.run(ai_audit(t.app, entry)));
  const auto text = read_whole_file(audit_path(t.app->state->data_dir)).value();
  EXPECT_EQ(text.find("sk-secret"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("request":"use *** please")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("***":["******"])"), std::string::npos) << text;
}

// While the vault is locked the key cannot be read, yet it stays hidden; the vault password is
// hidden while the vault is open.
TEST(AiAudit, TheKeyStaysHiddenWhileLockedAndTheVaultPasswordWhileOpen) {
  TestApp t;
  pallwyn::test::unlock_test_vault(*t.app->state);
  ASSERT_TRUE(t.run(ai_key_save(t.app, AiProvider::OpenAi, "https://api.example.com", "sk-k3y")));
  ASSERT_TRUE(t.run(ai_audit(t.app, Json{{"request", "unlocked: mestra sk-k3y"}})));
  t.app->state->vault.unlocked.reset();  // what vault_lock drops
  ASSERT_TRUE(t.run(ai_audit(t.app, Json{{"command", "curl -H 'x-api-key: sk-k3y' x"}})));
  const auto lines = lines_of(audit_path(t.app->state->data_dir));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with(R"({"request":"unlocked: *** ***","ts":)")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with(R"({"command":"curl -H 'x-api-key: ***' x","ts":)")) << lines[1];
}

}  // namespace
}  // namespace pallwyn::ai
