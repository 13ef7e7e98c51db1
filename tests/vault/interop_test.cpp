// The vault file against an independent implementation: Debian's python3-argon2 and
// python3-cryptography, and the argon2 command-line tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iomanip>
#include <sstream>

#include "harness/build_paths.hpp"
#include "harness/temp_dir.hpp"
#include "json/strict_reader.hpp"
#include "key_fixtures.hpp"
#include "vault/connection_secrets.hpp"
#include "vault/lifecycle.hpp"
#include "vault_env.hpp"

namespace pallwyn::vault {
namespace {

using pallwyn::test::read_file;
using pallwyn::test::write_file;
using test::outcome;
using test::shell_quoted;
using test::VaultEnv;
namespace fs = std::filesystem;

const fs::path kScript =
    fs::path(pallwyn::test::source_dir()) / "tests" / "vault" / "vault_interop.py";

// Runs the helper with Debian's interpreter; its standard output.
std::string python(VaultEnv& env, const std::string& args, const std::string& input = "") {
  const fs::path in = env.dir() / "py-in";
  const fs::path out = env.dir() / "py-out";
  write_file(in, input);
  const std::string line = "/usr/bin/python3 " + shell_quoted(kScript) + " " + args + " < " +
                           shell_quoted(in) + " > " + shell_quoted(out) + " 2>&1";
  const int rc = std::system(line.c_str());
  EXPECT_EQ(rc, 0) << line << "\n"
                   << read_file(out) << "\n(needs python3-argon2 and python3-cryptography)";
  return read_file(out);
}

std::string password_file(VaultEnv& env, std::string_view password) {
  const fs::path p = env.dir() / "password";
  write_file(p, std::string(password));
  return shell_quoted(p);
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::ostringstream s;
  for (auto b : bytes) s << std::hex << std::setw(2) << std::setfill('0') << int(b);
  return s.str();
}

// Full-cost derivations: one create here, one in Python.
TEST(VaultInterop, FileWrittenByTheProgramOpensInPython) {
  VaultEnv env;
  const std::string password = "senha mestra ção \U0001F511";
  ASSERT_EQ(outcome(env.run(vault_create(env.app(), password))), "ok");
  SecretPatch patch;
  patch.password = PatchField::set("p\u00e4ss \"quoted\" \\ \n");
  patch.private_key = PatchField::set("-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n");
  ASSERT_EQ(outcome(env.run(secret_patch(env.app(), "conn-1", patch))), "ok");

  Json opened = Json::parse(
      python(env, "open " + shell_quoted(env.path()) + " " + password_file(env, password)));
  EXPECT_EQ(opened["version"], 1);
  EXPECT_EQ(Json::parse(opened["payload"].get<std::string>()),
            Json::parse(R"({"conn-1":{"password":"päss \"quoted\" \\ \n",)"
                        R"("privateKey":"-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n"}})"));

  // Items and folders make it version 2; Python sees the same payload (small costs here).
  UnlockedVault v2;
  v2.secrets["conn-2"].passphrase = "";
  VaultItem item;
  item.id = "item-1";
  item.kind = "note";
  item.title = "título";
  item.notes = "linha\u2028separada";
  item.created = 1;
  item.updated = 2;
  v2.items.push_back(item);
  v2.folders = {"A/B"};
  env.write_small_vault(password, v2);
  opened = Json::parse(
      python(env, "open " + shell_quoted(env.path()) + " " + password_file(env, password)));
  EXPECT_EQ(opened["version"], 2);
  EXPECT_EQ(
      Json::parse(opened["payload"].get<std::string>()),
      Json::parse(R"({"secrets":{"conn-2":{"passphrase":""}},)"
                  R"("items":[{"id":"item-1","kind":"note","title":"título",)"
                  R"("favorite":false,"notes":"linha\u2028separada","created":1,"updated":2}],)"
                  R"("folders":["A/B"]})"));
}

TEST(VaultInterop, FileSealedByPythonOpensInTheProgram) {
  VaultEnv env;
  const std::string password = "outra senha";
  const std::string payload =
      R"({"secrets":{"c":{"password":"x","certificate":"ssh-ed25519-cert AAAA"}},)"
      R"("items":[{"id":"i","kind":"login","title":"t","username":"u","created":10,"updated":20,)"
      R"("history":[{"password":"old","changed":15}]}],"folders":["Z","A"]})";
  // Two lanes and an odd memory size, to meet the library on more than the defaults.
  python(env,
         "seal " + shell_quoted(env.path()) + " " + password_file(env, password) + " 2 100 2 2",
         payload);
  ASSERT_EQ(outcome(env.run(vault_unlock(env.app(), password))), "ok");
  const auto& v = *env.slot().unlocked;
  EXPECT_EQ(v.secrets.at("c").password, "x");
  EXPECT_EQ(v.secrets.at("c").certificate, "ssh-ed25519-cert AAAA");
  ASSERT_EQ(v.items.size(), 1u);
  EXPECT_EQ(v.items[0].history.at(0).password, "old");
  EXPECT_EQ(v.folders, (std::vector<std::string>{"Z", "A"}));
  EXPECT_EQ(outcome(env.run(vault_unlock(env.app(), "Outra senha"))), "BadPassword");

  python(env, "seal " + shell_quoted(env.path()) + " " + password_file(env, password) + " 1 8 1 1",
         R"({"only":{"passphrase":""}})");
  ASSERT_EQ(outcome(env.run(vault_unlock(env.app(), password))), "ok");
  EXPECT_EQ(env.slot().unlocked->secrets.at("only").passphrase, "");
  EXPECT_TRUE(env.slot().unlocked->items.empty());
}

// Full-cost derivations: one by the tool and one by the program.
TEST(VaultInterop, Argon2ToolDerivesTheSameKey) {
  struct Case {
    std::string salt;  // the tool takes the salt as text
    std::string password;
    std::uint32_t m, t, p;
  };
  const Case cases[] = {
      {"program-new-salt", "full cost, as the program makes", 65536, 3, 1},
      {"eightchr", "x", 8, 1, 1},
      {"lanes-and-odd-memory", "p\u00e4ss\u00a0w\u00f6rd", 100, 2, 4},
  };
  pallwyn::test::TempDir dir;
  if (std::system("command -v argon2 >/dev/null 2>&1") != 0) {
    FAIL() << "argon2 is missing: install the Debian package argon2";
  }
  for (const auto& c : cases) {
    const fs::path pw = dir / "pw", out = dir / "out";
    write_file(pw, c.password);
    const std::string line = "argon2 " + c.salt + " -id -v 13 -t " + std::to_string(c.t) + " -k " +
                             std::to_string(c.m) + " -p " + std::to_string(c.p) + " -l 32 -r < " +
                             shell_quoted(pw) + " > " + shell_quoted(out);
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    std::string expected = read_file(out);
    while (!expected.empty() && std::isspace(static_cast<unsigned char>(expected.back()))) {
      expected.pop_back();
    }
    auto key = derive_vault_key({"argon2id", base64_encode(c.salt), c.m, c.t, c.p}, c.password);
    ASSERT_TRUE(key) << outcome(key);
    EXPECT_EQ(hex(key->bytes()), expected) << c.salt;
  }
}

}  // namespace
}  // namespace pallwyn::vault
