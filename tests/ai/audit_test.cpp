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
// hidden while the vault is open, and once it is locked (no print of it is kept) every text of a
// line is cut, since any of them may hold it.
TEST(AiAudit, TheKeyStaysHiddenWhileLockedAndTheVaultPasswordAlways) {
  TestApp t;
  pallwyn::test::unlock_test_vault(*t.app->state);
  ASSERT_TRUE(t.run(ai_key_save(t.app, AiProvider::OpenAi, "https://api.example.com", "sk-k3y")));
  ASSERT_TRUE(std::filesystem::exists(t.app->state->vault.path));
  ASSERT_TRUE(t.run(ai_audit(t.app, Json{{"request", "unlocked: mestra sk-k3y"}})));
  t.app->state->vault.unlocked.reset();  // what vault_lock drops
  ASSERT_TRUE(t.run(ai_audit(t.app, Json::parse(R"({"command":"sshpass -p mestra ssh h",
      "tool":"run_command","approved":false,"exitCode":3,"mestra pass":["sk-k3y"]})"))));
  const auto text = read_whole_file(audit_path(t.app->state->data_dir)).value();
  EXPECT_EQ(text.find("mestra"), std::string::npos) << text;
  EXPECT_EQ(text.find("sk-k3y"), std::string::npos) << text;
  const auto lines = lines_of(audit_path(t.app->state->data_dir));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with(R"({"request":"unlocked: *** ***","ts":)")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with(
      R"({"command":"***","tool":"***","approved":false,"exitCode":3,"***5":["***"],"ts":)"))
      << lines[1];
}

// Without a vault there is no vault password to hide: the line is written as it came.
TEST(AiAudit, WithoutAVaultNothingIsCut) {
  TestApp t;
  ASSERT_FALSE(std::filesystem::exists(t.app->state->vault.path));
  ASSERT_TRUE(t.run(ai_audit(t.app, Json{{"command", "uptime"}})));
  const auto lines = lines_of(audit_path(t.app->state->data_dir));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(R"({"command":"uptime","ts":)")) << lines[0];
}

TEST(AiAudit, CutTextsKeepOnlyTheShapeAndTheNamesOfCode) {
  const struct {
    const char* entry;
    const char* cut;
  } cases[] = {
      {R"({"tool":"ping","count":4,"ok":true,"none":null})",
       R"({"tool":"***","count":4,"ok":true,"none":null,"ts":7})"},
      {R"({"nested":{"deep":["a",{"x_1":"b"}]}})",
       R"({"nested":{"deep":["***",{"x_1":"***"}]},"ts":7})"},
      // Names that are not words of code may be typed text, the password among them.
      {R"({"pass word":1,"sença":2,"":3,"abcdefghijklmnopqrstuvwxyz0123456":4})",
       R"({"***1":1,"***2":2,"***3":3,"***4":4,"ts":7})"},
      {R"(["segredo",1])", R"(["***",1])"},
      {R"("segredo")", R"("***")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(audit_line(Json::parse(c.entry), 7, {}, true).dump(), c.cut) << c.entry;
  }
}

}  // namespace
}  // namespace pallwyn::ai
