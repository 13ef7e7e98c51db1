#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <future>
#include <thread>

#include "harness/faults.hpp"
#include "harness/temp_dir.hpp"
#include "json/strict_reader.hpp"
#include "key_fixtures.hpp"
#include "vault/connection_secrets.hpp"
#include "vault/lifecycle.hpp"
#include "vault_env.hpp"

namespace pallwyn::vault {
namespace {

using pallwyn::test::read_file;
using test::outcome;
using test::VaultEnv;
namespace fs = std::filesystem;

Secret make_secret(std::optional<std::string> password, std::optional<std::string> passphrase = {},
                   std::optional<std::string> key = {}, std::optional<std::string> cert = {}) {
  Secret s;
  s.password = std::move(password);
  s.passphrase = std::move(passphrase);
  s.private_key = std::move(key);
  s.certificate = std::move(cert);
  return s;
}

Result<PatchField> patch_field(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc) return fail(doc.error());
  return read_patch_field(doc->root());
}

TEST(SecretRecords, PatchFieldReadingRules) {
  const std::pair<const char*, std::string> cases[] = {
      {R"({"op":"keep"})", "keep"},
      {R"({"op":"keep","value":null})", "keep"},
      {R"({"value":null,"op":"clear"})", "clear"},
      {R"({"op":"set","value":""})", "set:"},
      {R"({"value":"x","op":"set","other":[1]})", "set:x"},
      {R"({"op":"set"})", R"(Json("missing field `value`"))"},
      {R"({"op":"set","value":null})", R"(Json("missing field `value`"))"},
      {R"({"op":"set","value":5})", R"(Json("invalid type: integer `5`, expected a string"))"},
      {R"({"op":"keep","value":"x"})", R"(Json("invalid type: string "x", expected null"))"},
      {R"({"op":"clear","value":false})",
       R"(Json("invalid type: boolean `false`, expected null"))"},
      {R"({"op":"Set","value":"x"})",
       R"(Json("unknown variant `Set`, expected one of `keep`, `set`, `clear`"))"},
      {R"({"value":"x"})", R"(Json("missing field `op`"))"},
      {R"({"op":"keep","op":"keep"})", R"(Json("duplicate field `op`"))"},
      {R"({"op":"set","value":"a","value":"b"})", R"(Json("duplicate field `value`"))"},
      {R"("keep")", R"(Json("invalid type: string "keep", expected struct PatchField"))"},
  };
  for (const auto& [text, expected] : cases) {
    auto got = patch_field(text);
    std::string shown = outcome(got);
    if (got) {
      shown = got->op == PatchField::Op::Keep    ? "keep"
              : got->op == PatchField::Op::Clear ? "clear"
                                                 : "set:" + got->value.str();
    }
    EXPECT_EQ(shown, expected) << text;
  }
}

TEST(SecretRecords, PatchAppliesFieldsAndKeepsCertificateWithItsKey) {
  struct Case {
    const char* name;
    Secret before;
    const char* patch;
    Secret after;
  };
  const Case cases[] = {
      {"set empty password", {}, R"({"password":{"op":"set","value":""}})", make_secret("")},
      {"absent members keep", make_secret("p", "f"), R"({"passphrase":{"op":"clear"}})",
       make_secret("p")},
      {"clearing the key takes the certificate", make_secret("p", {}, "K", "C"),
       R"({"privateKey":{"op":"clear"}})", make_secret("p")},
      {"no key to clear: certificate stays", make_secret({}, {}, {}, "C"),
       R"({"privateKey":{"op":"clear"}})", make_secret({}, {}, {}, "C")},
      {"a new key keeps the certificate", make_secret({}, {}, "K", "C"),
       R"({"privateKey":{"op":"set","value":"K2"}})", make_secret({}, {}, "K2", "C")},
      {"certificate cannot be patched", make_secret("p"),
       R"({"certificate":{"op":"set","value":"C"}})", make_secret("p")},
  };
  for (const auto& c : cases) {
    auto patch = read_secret_patch(json::Value(Json::parse(c.patch)));
    ASSERT_TRUE(patch) << c.name << ": " << outcome(patch);
    Secret s = c.before;
    apply_secret_patch(s, *patch);
    EXPECT_EQ(s, c.after) << c.name;
  }
  EXPECT_EQ(outcome(read_secret_patch(json::Value(Json::parse(R"({"password":null})")))),
            R"(Json("invalid type: null, expected struct PatchField"))");
}

TEST(SecretRecords, SecretForms) {
  const std::pair<const char*, std::string> cases[] = {
      {R"({})", "{}"},
      {R"({"password":null,"x":1})", "{}"},
      {R"({"certificate":"c","password":""})", R"({"password":"","certificate":"c"})"},
      {R"(["p",null,"k"])", R"({"password":"p","privateKey":"k"})"},
      {R"(["a","b","c","d","e"])", R"(Json("invalid length 5, expected fewer elements in array"))"},
      {R"({"password":1})", R"(Json("invalid type: integer `1`, expected a string"))"},
      {"null", "none"},
  };
  for (const auto& [text, expected] : cases) {
    auto got = read_secret(json::Value(Json::parse(text)));
    std::string shown = outcome(got);
    if (got) shown = *got ? secret_to_json(**got).dump() : "none";
    EXPECT_EQ(shown, expected) << text;
  }
}

TEST(SecretRecords, MergeLaysPresentMembersOverTheStoredOnes) {
  const Secret stored = make_secret("stored", "phrase", "KEY");
  EXPECT_EQ(merge_secret(stored, std::nullopt), stored);
  EXPECT_EQ(merge_secret(stored, make_secret("")), make_secret("", "phrase", "KEY"));
  EXPECT_EQ(merge_secret(stored, make_secret({}, {}, {}, "C")),
            make_secret("stored", "phrase", "KEY", "C"));
  EXPECT_EQ(merge_secret(stored, Secret{}), stored);
}

struct SecretsFixture : ::testing::Test {
  VaultEnv env;
  VaultKey key;
  void SetUp() override {
    UnlockedVault content;
    content.secrets["stored"] = make_secret("pw", "phrase", "KEY", "CERT");
    content.secrets["empty-password"] = make_secret("");
    key = env.write_small_vault("password", content);
    ASSERT_EQ(outcome(env.run(vault_unlock(env.app(), "password"))), "ok");
  }
  SecretsMap file_secrets() { return env.open_with_key(key).value().secrets; }
  std::string file_text() { return read_file(env.path()); }
  Json status(std::vector<std::string> ids) {
    auto r = env.run(secret_status(env.app(), std::move(ids)));
    EXPECT_TRUE(r) << outcome(r);
    return r ? *r : Json();
  }
  Result<void> patch(const std::string& id, const char* text) {
    return env.run(
        secret_patch(env.app(), id, read_secret_patch(json::Value(Json::parse(text))).value()));
  }
};

TEST_F(SecretsFixture, ResolveMergesOverTheStoredSecret) {
  auto resolve = [&](std::string id, std::optional<Secret> passed) {
    return env.run(resolve_connection_secret(env.app(), std::move(id), std::move(passed)));
  };
  EXPECT_EQ(resolve("stored", std::nullopt), make_secret("pw", "phrase", "KEY", "CERT"));
  EXPECT_EQ(resolve("stored", make_secret("")), make_secret("", "phrase", "KEY", "CERT"));
  EXPECT_EQ(resolve("stored", Secret{}), make_secret("pw", "phrase", "KEY", "CERT"));
  EXPECT_EQ(resolve("unknown", make_secret("typed")), make_secret("typed"));
  EXPECT_EQ(resolve("unknown", std::nullopt), Secret{});
  env.run(vault_lock(env.app()));
  EXPECT_EQ(resolve("stored", make_secret("typed", {}, "K")), make_secret("typed", {}, "K"));
  EXPECT_EQ(resolve("stored", std::nullopt), Secret{});
}

TEST_F(SecretsFixture, StatusReportsPresenceOnly) {
  const Json got = status({"stored", "empty-password", "unknown", "stored"});
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(got["stored"].dump(),
            R"({"hasPassword":true,"hasPassphrase":true,"hasPrivateKey":true})");
  EXPECT_EQ(got["empty-password"].dump(),
            R"({"hasPassword":true,"hasPassphrase":false,"hasPrivateKey":false})");
  EXPECT_EQ(got["unknown"].dump(),
            R"({"hasPassword":false,"hasPassphrase":false,"hasPrivateKey":false})");
  env.run(vault_lock(env.app()));
  EXPECT_EQ(status({}).dump(), "{}");
  EXPECT_EQ(outcome(env.run(secret_status(env.app(), {"stored"}))), "VaultLocked");
}

TEST_F(SecretsFixture, DeleteWritesOnlyWhenSomethingGoes) {
  const std::string before = file_text();
  ASSERT_EQ(outcome(env.run(secret_delete(env.app(), {"unknown", "other"}))), "ok");
  EXPECT_EQ(file_text(), before);
  ASSERT_EQ(outcome(env.run(secret_delete(env.app(), {}))), "ok");
  EXPECT_EQ(file_text(), before);
  ASSERT_EQ(outcome(env.run(secret_delete(env.app(), {"unknown", "stored"}))), "ok");
  EXPECT_NE(file_text(), before);
  EXPECT_EQ(file_secrets().count("stored"), 0u);
  EXPECT_EQ(file_secrets().count("empty-password"), 1u);
  env.run(vault_lock(env.app()));
  EXPECT_EQ(outcome(env.run(secret_delete(env.app(), {}))), "VaultLocked");
}

TEST_F(SecretsFixture, PatchStoresRemovesAndAlwaysWrites) {
  ASSERT_EQ(outcome(patch("new", R"({"password":{"op":"set","value":""}})")), "ok");
  EXPECT_EQ(file_secrets().at("new"), make_secret(""));

  ASSERT_EQ(outcome(patch("stored", R"({"privateKey":{"op":"clear"}})")), "ok");
  EXPECT_EQ(file_secrets().at("stored"), make_secret("pw", "phrase"));

  // Clearing the last present member removes the entry.
  ASSERT_EQ(outcome(patch("empty-password", R"({"password":{"op":"clear"}})")), "ok");
  EXPECT_EQ(file_secrets().count("empty-password"), 0u);

  // An all-keep patch on an unknown id stores nothing but still rewrites the file.
  const std::string before = file_text();
  ASSERT_EQ(outcome(patch("nobody", "{}")), "ok");
  EXPECT_NE(file_text(), before);
  EXPECT_EQ(file_secrets().count("nobody"), 0u);
  EXPECT_EQ(env.slot().unlocked->secrets.count("nobody"), 0u);

  env.run(vault_lock(env.app()));
  EXPECT_EQ(outcome(patch("x", R"({"password":{"op":"set","value":"p"}})")), "VaultLocked");
}

TEST_F(SecretsFixture, SetOfAbsentSecretStillSaves) {
  const std::string before = file_text();
  ASSERT_TRUE(vault_secret_set(env.slot(), "unknown", Secret{}));
  EXPECT_NE(file_text(), before);
  EXPECT_EQ(env.slot().unlocked->secrets.size(), 2u);
  // A failed save keeps the change in memory; the next save writes it.
  {
    pallwyn::test::WritesFail blocked;
    auto failed = vault_secret_set(env.slot(), "later", make_secret("x"));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<AppError::Io>());
  }
  EXPECT_EQ(env.slot().unlocked->secrets.at("later"), make_secret("x"));
  EXPECT_EQ(file_secrets().count("later"), 0u);
  ASSERT_TRUE(vault_secret_set(env.slot(), "again", make_secret("y")));
  EXPECT_EQ(file_secrets().at("later"), make_secret("x"));
  EXPECT_EQ(vault_secret_get(env.slot(), "again").value(), make_secret("y"));
  EXPECT_EQ(vault_secret_get(env.slot(), "absent").value(), std::nullopt);
}

TEST_F(SecretsFixture, StoreKeyReadsFilesFirstAndReplacesTheCertificate) {
  const fs::path key = env.dir() / "id_ed25519";
  test::ssh_keygen(key, "-t ed25519");
  const std::string key_text = read_file(key);

  // No certificate beside the key: the stored one goes, password and passphrase stay.
  ASSERT_EQ(outcome(env.run(secret_store_key(env.app(), "stored", key.string(), "  "))), "ok");
  EXPECT_EQ(file_secrets().at("stored"), make_secret("pw", "phrase", key_text));

  test::ssh_certify(key);
  ASSERT_EQ(outcome(env.run(secret_store_key(env.app(), "fresh", key.string(), std::nullopt))),
            "ok");
  EXPECT_EQ(file_secrets().at("fresh"),
            make_secret({}, {}, key_text, read_file(key.string() + "-cert.pub")));

  const std::string pub = key.string() + ".pub";
  EXPECT_EQ(outcome(env.run(secret_store_key(env.app(), "fresh", pub, std::nullopt))),
            "Msg(\"" + pub + " não parece uma chave privada\")");

  // Locked: the files are read first, so a missing one reports itself before the lock.
  env.run(vault_lock(env.app()));
  const std::string missing = (env.dir() / "missing").string();
  EXPECT_EQ(outcome(env.run(secret_store_key(env.app(), "x", missing, std::nullopt))),
            "Msg(\"não foi possível ler " + missing + ": No such file or directory\")");
  EXPECT_EQ(outcome(env.run(secret_store_key(env.app(), "x", key.string(), std::nullopt))),
            "VaultLocked");
}

// Saves and unlocks racing each other: every state of the file on disk opens, and the end
// state holds every patch.
TEST_F(SecretsFixture, ConcurrentPatchesAndUnlocksNeverLeaveAnUnreadableFile) {
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::string reader_failure;
  std::thread reader([&] {
    while (!stop) {
      auto text = read_file(env.path());
      auto file = parse_vault_file(text);
      auto plain = file ? open_sealed(key, file->sealed) : fail(file.error());
      if (!plain) {
        reader_failure = debug_app_error(plain.error());
        return;
      }
      ++reads;
    }
  });

  constexpr int kPatches = 40;
  std::vector<std::future<VoidResult>> done;
  for (int i = 0; i < kPatches; ++i) {
    const std::string id = "conn-" + std::to_string(i);
    done.push_back(asio::co_spawn(
        env.app()->runtime->executor(),
        secret_patch(env.app(), id,
                     read_secret_patch(json::Value(Json::parse(
                                           R"({"password":{"op":"set","value":")" + id + R"("}})")))
                         .value()),
        asio::use_future));
    if (i % 4 == 0) {
      done.push_back(asio::co_spawn(env.app()->runtime->executor(),
                                    vault_unlock(env.app(), "password"), asio::use_future));
    }
  }
  for (auto& f : done) EXPECT_EQ(outcome(f.get()), "ok");
  while (reads == 0 && reader_failure.empty()) std::this_thread::yield();
  stop = true;
  reader.join();
  EXPECT_EQ(reader_failure, "");

  const auto secrets = file_secrets();
  for (int i = 0; i < kPatches; ++i) {
    const std::string id = "conn-" + std::to_string(i);
    ASSERT_EQ(secrets.count(id), 1u) << id;
    EXPECT_EQ(secrets.at(id).password, id);
  }
  EXPECT_EQ(env.slot().unlocked->secrets, secrets);
  EXPECT_FALSE(fs::exists(env.path().string() + ".tmp"));
}

}  // namespace
}  // namespace pallwyn::vault
