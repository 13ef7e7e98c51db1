#include "vault/lifecycle.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness/faults.hpp"
#include "harness/temp_dir.hpp"
#include "i18n/translate.hpp"
#include "vault/connection_secrets.hpp"
#include "vault/password.hpp"
#include "vault_env.hpp"

namespace pallwyn::vault {
namespace {

using pallwyn::test::read_file;
using test::outcome;
using test::VaultEnv;
namespace fs = std::filesystem;

const std::string kTooShort = R"(Msg("a senha mestre deve ter pelo menos 8 caracteres"))";

std::pair<bool, bool> status_of(VaultEnv& env) {
  const auto s = env.run(vault_status(env.app())).value();
  return {s.exists, s.unlocked};
}

TEST(MasterPassword, LengthCountsUnicodeScalarValues) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"1234567", false},
      {"12345678", true},
      {"çãéíóúâê", true},                                   // eight characters of two bytes each
      {"\U0001F511\U0001F511\U0001F511\U0001F511", false},  // 8 UTF-16 units, 16 bytes
      {"\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511", true},
      {"       ", false},  // spaces count, but seven is too few
      {"        ", true},
  };
  for (auto [pw, ok] : cases) {
    EXPECT_EQ(outcome(check_master_password(pw)), ok ? "ok" : kTooShort) << pw;
  }
}

// Full-cost derivations: two creates, the first of which cannot write its file.
TEST(VaultLifecycle, StatusFollowsCreateAndLock) {
  VaultEnv env;
  const fs::path real_path = env.path();
  EXPECT_EQ(status_of(env), std::make_pair(false, false));
  EXPECT_EQ(outcome(env.run(vault_create(env.app(), "1234567"))), kTooShort);
  EXPECT_EQ(status_of(env), std::make_pair(false, false));

  // A create that cannot write stays unlocked in memory without a file...
  env.slot().path = env.dir() / "missing-folder" / "vault.json";
  auto unwritten = env.run(vault_create(env.app(), "password one"));
  ASSERT_FALSE(unwritten);
  EXPECT_TRUE(unwritten.error().is<AppError::Io>());
  EXPECT_EQ(status_of(env), std::make_pair(false, true));

  // ...and, there being no file, a new create is allowed.
  env.slot().path = real_path;
  ASSERT_EQ(outcome(env.run(vault_create(env.app(), "çãéíóúâê"))), "ok");
  EXPECT_EQ(status_of(env), std::make_pair(true, true));
  auto file = parse_vault_file(pallwyn::test::read_file(env.path()));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->version, 1u);
  EXPECT_EQ(std::tie(file->sealed.kdf.m_cost, file->sealed.kdf.t_cost, file->sealed.kdf.p_cost),
            std::make_tuple(65536u, 3u, 1u));
  auto payload = open_sealed(env.slot().unlocked->key, file->sealed);
  EXPECT_EQ(payload.value(), "{}");

  env.run(vault_lock(env.app()));
  EXPECT_EQ(status_of(env), std::make_pair(true, false));
  env.run(vault_lock(env.app()));
  EXPECT_EQ(status_of(env), std::make_pair(true, false));
  // An existing file wins over the length rule, whatever the password.
  EXPECT_EQ(outcome(env.run(vault_create(env.app(), "short"))), R"(Msg("o cofre já existe"))");
  EXPECT_EQ(outcome(env.run(vault_create(env.app(), "long enough password"))),
            R"(Msg("o cofre já existe"))");
}

TEST(VaultLifecycle, UnlockReplacesContentOnlyOnSuccess) {
  VaultEnv env;
  auto missing = env.run(vault_unlock(env.app(), "whatever"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<AppError::Io>());
  EXPECT_EQ(status_of(env), std::make_pair(false, false));

  UnlockedVault content;
  content.secrets["c"].password = "stored";
  content.secrets[std::string(kAiKeyEntry)].password = "sk-key";
  env.write_small_vault("right password", content);
  // A short password is tried like any other.
  EXPECT_EQ(outcome(env.run(vault_unlock(env.app(), "short"))), "BadPassword");
  EXPECT_EQ(status_of(env), std::make_pair(true, false));

  ASSERT_EQ(outcome(env.run(vault_unlock(env.app(), "right password"))), "ok");
  EXPECT_EQ(status_of(env), std::make_pair(true, true));
  auto vault = env.slot().unlocked;
  vault->secrets["c"].password = "only in memory";
  EXPECT_EQ(outcome(env.run(vault_unlock(env.app(), "wrong password"))), "BadPassword");
  EXPECT_EQ(env.slot().unlocked, vault);
  EXPECT_EQ(env.slot().unlocked->secrets["c"].password, "only in memory");
  ASSERT_EQ(outcome(env.run(vault_unlock(env.app(), "right password"))), "ok");
  EXPECT_EQ(env.slot().unlocked->secrets["c"].password, "stored");
  // The prints the audit hides by: the password's goes with the lock, the AI key's stays.
  EXPECT_EQ(env.slot().unlocked->password_print, secret_print("right password"));
  EXPECT_EQ(env.slot().ai_key_print, secret_print("sk-key"));

  env.run(vault_lock(env.app()));
  EXPECT_FALSE(env.slot().unlocked);
  EXPECT_EQ(env.slot().ai_key_print, secret_print("sk-key"));
  EXPECT_EQ(outcome(vault_secret_get(env.slot(), "c")), "VaultLocked");
}

TEST(VaultLifecycle, ChangePasswordChecksLengthThenOldPassword) {
  VaultEnv env;
  env.write_small_vault("old password");
  const std::string before = pallwyn::test::read_file(env.path());
  EXPECT_EQ(outcome(env.run(vault_change_password(env.app(), "wrong", "short"))), kTooShort);
  EXPECT_EQ(outcome(env.run(vault_change_password(env.app(), "wrong password", "new password"))),
            "BadPassword");
  EXPECT_FALSE(env.slot().unlocked);
  EXPECT_EQ(pallwyn::test::read_file(env.path()), before);
  fs::remove(env.path());
  auto missing = env.run(vault_change_password(env.app(), "old password", "new password"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<AppError::Io>());
}

// Full-cost derivations: the new key, then opening with the new password.
TEST(VaultLifecycle, ChangePasswordResealsTheFileContentUnderNewParameters) {
  VaultEnv env;
  UnlockedVault content;
  content.secrets["conn"].password = "p";
  content.folders = {"F"};
  VaultItem item;
  item.id = "i";
  item.kind = "login";
  item.title = "t";
  content.items = {item};
  const VaultKey old_key = env.write_small_vault("old password", content);
  const auto old_kdf = parse_vault_file(pallwyn::test::read_file(env.path()))->sealed.kdf;

  // Locked before; unlocked with the file's content after.
  ASSERT_EQ(outcome(env.run(vault_change_password(env.app(), "old password", "new password"))),
            "ok");
  ASSERT_TRUE(env.slot().unlocked);
  EXPECT_EQ(env.slot().unlocked->password_print, secret_print("new password"));
  EXPECT_EQ(env.slot().unlocked->secrets, content.secrets);
  EXPECT_EQ(env.slot().unlocked->items, content.items);
  EXPECT_EQ(env.slot().unlocked->folders, content.folders);

  auto file = parse_vault_file(pallwyn::test::read_file(env.path())).value();
  EXPECT_NE(file.sealed.kdf.salt, old_kdf.salt);
  EXPECT_EQ(std::tie(file.sealed.kdf.m_cost, file.sealed.kdf.t_cost, file.sealed.kdf.p_cost),
            std::make_tuple(65536u, 3u, 1u));
  EXPECT_EQ(file.sealed.kdf, env.slot().unlocked->kdf);
  auto reopened = read_vault_file(env.path(), "new password");
  ASSERT_TRUE(reopened) << outcome(reopened);
  EXPECT_EQ((*reopened)->secrets, content.secrets);
  EXPECT_EQ(outcome(env.open_with_key(old_key)), "BadPassword");
}

// Full-cost derivations: the one new key that never reaches the disk.
TEST(VaultLifecycle, FailedChangeKeepsTheOldPasswordForEveryLaterSave) {
  VaultEnv env;
  const VaultKey old_key = env.write_small_vault("old password");
  ASSERT_EQ(outcome(env.run(vault_unlock(env.app(), "old password"))), "ok");
  const auto live = env.slot().unlocked;

  {
    pallwyn::test::WritesFail blocked;
    auto changed = env.run(vault_change_password(env.app(), "old password", "new password"));
    ASSERT_FALSE(changed);
    EXPECT_TRUE(changed.error().is<AppError::Io>());
  }
  EXPECT_EQ(env.slot().unlocked, live);
  EXPECT_EQ(env.slot().unlocked->kdf, test::small_kdf());

  // The next save still seals under the password the user knows.
  SecretPatch patch;
  patch.password = PatchField::set("after the failed change");
  ASSERT_EQ(outcome(env.run(secret_patch(env.app(), "conn", patch))), "ok");
  auto payload = env.open_with_key(old_key);
  ASSERT_TRUE(payload) << outcome(payload);
  EXPECT_EQ(payload->secrets.at("conn").password, "after the failed change");
  EXPECT_EQ(outcome(read_vault_file(env.path(), "old password")), "ok");
}

// What can sit at the vault's place in the data folder. None may block, offer a new vault over
// the real one, open as valid, or make a save write anywhere but "vault.json".
TEST(VaultLifecycle, DamagedDataFolderTable) {
  {
    SCOPED_TRACE("a FIFO in place of the file: refused at once, not waited on");
    VaultEnv env;
    ASSERT_EQ(mkfifo(env.path().c_str(), 0600), 0);
    auto unlocked = env.run(vault_unlock(env.app(), "password"));
    ASSERT_FALSE(unlocked);
    EXPECT_EQ(error_text(unlocked.error()),
              tr("Erro de E/S: {}", tr("não é um arquivo comum: {}", env.path().string())));
    EXPECT_EQ(outcome(env.run(vault_create(env.app(), "a good password"))),
              R"(Msg("o cofre já existe"))");
  }
  {
    SCOPED_TRACE("a data folder that cannot be searched: an error, never \"create\"");
    VaultEnv env;
    const fs::path data = env.dir() / "data";
    fs::create_directory(data);
    env.slot().path = data / "vault.json";
    env.write_small_vault("password");
    const std::string before = read_file(env.path());
    fs::permissions(env.dir().path(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    fs::permissions(data, fs::perms::none);
    const fs::path vault_path = env.path();
    const int code = pallwyn::test::run_unprivileged([&] {
      VaultEnv child;  // a runtime of the child's own
      child.slot().path = vault_path;
      auto status = child.run(vault_status(child.app()));
      if (status || !status.error().is<AppError::Io>()) return 1;
      auto created = child.run(vault_create(child.app(), "a good password"));
      if (created || !created.error().is<AppError::Io>()) return 2;
      if (child.slot().unlocked) return 3;
      return 0;
    });
    fs::permissions(data, fs::perms::owner_all);
    EXPECT_EQ(code, 0) << "1: status answered, 2: create went ahead, 3: left unlocked";
    EXPECT_EQ(read_file(env.path()), before);
  }
  {
    SCOPED_TRACE("a valid file, a NUL and garbage");
    VaultEnv env;
    env.write_small_vault("password");
    std::string text = read_file(env.path());
    text += std::string("\0garbage", 8);
    pallwyn::test::write_file(env.path(), text);
    auto unlocked = env.run(vault_unlock(env.app(), "password"));
    ASSERT_FALSE(unlocked);
    EXPECT_TRUE(unlocked.error().is<AppError::Json>()) << outcome(unlocked);
    EXPECT_FALSE(env.slot().unlocked);
  }
  {
    SCOPED_TRACE("a stale temporary file open to everyone, and the name as a link");
    VaultEnv env;
    env.write_small_vault("password");
    ASSERT_EQ(outcome(env.run(vault_unlock(env.app(), "password"))), "ok");
    const fs::path stale = env.path().string() + ".tmp";
    pallwyn::test::write_file(stale, "stale");
    fs::permissions(stale, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    SecretPatch patch;
    patch.password = PatchField::set("first");
    ASSERT_EQ(outcome(env.run(secret_patch(env.app(), "c", patch))), "ok");
    EXPECT_EQ(fs::status(env.path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(stale), "stale");

    fs::remove(stale);
    pallwyn::test::write_file(env.dir() / "victim", "untouched");
    fs::create_symlink(env.dir() / "victim", stale);
    patch.password = PatchField::set("second");
    ASSERT_EQ(outcome(env.run(secret_patch(env.app(), "c", patch))), "ok");
    EXPECT_EQ(read_file(env.dir() / "victim"), "untouched");
    auto reopened = read_vault_file(env.path(), "password");
    ASSERT_TRUE(reopened) << outcome(reopened);
    EXPECT_EQ((*reopened)->secrets.at("c").password, "second");
  }
}

}  // namespace
}  // namespace pallwyn::vault
