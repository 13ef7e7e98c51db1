// PuTTY key files made by puttygen, read by our reader and checked against ssh-keygen's view.
#include "ssh/ppk.hpp"

#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::ssh {
namespace {

using test::TempDir;

// A fresh key of `type`, converted by puttygen to format `version` (passphrase optional).
std::filesystem::path make_ppk(const TempDir& dir, const std::string& type, int version,
                               const std::string& passphrase, const std::string& kdf = "argon2id") {
  const auto key = dir / ("k-" + type);
  test::make_key(key, type);
  const auto ppk = dir / ("k-" + type + "-v" + std::to_string(version) + ".ppk");
  std::vector<std::string> argv = {"/usr/bin/puttygen", key.string(), "-q",        "-O",
                                   "private",           "-o",         ppk.string()};
  std::string param = "version=" + std::to_string(version);
  if (version == 3) param += ",kdf=" + kdf + ",memory=1024,passes=2";
  argv.insert(argv.end(), {"--ppk-param", param});
  if (!passphrase.empty()) {
    test::write_file(dir / "pass", passphrase);
    argv.insert(argv.end(), {"--new-passphrase", (dir / "pass").string()});
  }
  std::string out;
  EXPECT_EQ(test::run_program(argv, &out), 0) << out;
  return ppk;
}

// The public key line libssh derives from the converted private key.
std::string public_of(const SecretText& openssh) {
  ssh_key key = nullptr;
  EXPECT_EQ(ssh_pki_import_privkey_base64(openssh.str().c_str(), nullptr, nullptr, nullptr, &key),
            SSH_OK);
  if (!key) return "";
  char* b64 = nullptr;
  ssh_pki_export_pubkey_base64(key, &b64);
  std::string out = std::string(ssh_key_type_to_char(ssh_key_type(key))) + " " + b64;
  ssh_string_free_char(b64);
  ssh_key_free(key);
  return out;
}

std::string expected_public(const TempDir& dir, const std::string& type) {
  std::string pub = test::read_file(dir / ("k-" + type + ".pub"));
  auto first_space = pub.find(' ');
  return pub.substr(0, pub.find(' ', first_space + 1));
}

TEST(PpkReader, ConvertsEveryFormatAndKeyType) {
  if (!test::require_program("/usr/bin/puttygen", "putty-tools")) return;
  struct Case {
    std::string type;
    int version;
    std::string passphrase;
    std::string kdf;
  };
  const Case cases[] = {
      {"ed25519", 2, "", ""},
      {"ed25519", 3, "", ""},
      {"ed25519", 2, "secret v2", ""},
      {"ed25519", 3, "secret v3", "argon2id"},
      {"rsa", 3, "pw", "argon2i"},
      {"ecdsa", 3, "pw", "argon2d"},
      {"rsa", 2, "", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto ppk =
        make_ppk(dir, c.type, c.version, c.passphrase, c.kdf.empty() ? "argon2id" : c.kdf);
    const std::string text = test::read_file(ppk);
    ASSERT_TRUE(looks_like_ppk(text));
    auto converted = ppk_to_openssh(
        text, c.passphrase.empty() ? std::nullopt : std::optional<std::string_view>(c.passphrase));
    ASSERT_TRUE(converted) << c.type << " v" << c.version << ": " << error_text(converted.error());
    EXPECT_EQ(public_of(*converted), expected_public(dir, c.type)) << c.type << " v" << c.version;
  }
}

TEST(PpkReader, RefusesWrongPassphraseAndAlteredFiles) {
  if (!test::require_program("/usr/bin/puttygen", "putty-tools")) return;
  for (int version : {2, 3}) {
    TempDir dir;
    const std::string text = test::read_file(make_ppk(dir, "ed25519", version, "right"));
    EXPECT_FALSE(ppk_to_openssh(text, std::string_view("wrong"))) << version;
    EXPECT_FALSE(ppk_to_openssh(text, std::nullopt)) << version;
    // One changed character in the comment breaks the MAC.
    std::string altered = text;
    const auto at = altered.find("Comment: ") + 9;
    altered[at] = altered[at] == 'x' ? 'y' : 'x';
    EXPECT_FALSE(ppk_to_openssh(altered, std::string_view("right"))) << version;
  }
  EXPECT_FALSE(ppk_to_openssh("PuTTY-User-Key-File-1: ssh-rsa\n", std::nullopt));
  EXPECT_FALSE(looks_like_ppk("-----BEGIN OPENSSH PRIVATE KEY-----"));
}

TEST(PpkReader, RefusesHostileArgon2Parameters) {
  if (!test::require_program("/usr/bin/puttygen", "putty-tools")) return;
  TempDir dir;
  std::string text = test::read_file(make_ppk(dir, "ed25519", 3, "pw"));
  const auto at = text.find("Argon2-Memory: ");
  const auto end = text.find('\n', at);
  text.replace(at, end - at, "Argon2-Memory: 4294967295");
  auto r = ppk_to_openssh(text, std::string_view("pw"));
  ASSERT_FALSE(r);
  EXPECT_NE(error_text(r.error()).find("Argon2"), std::string::npos);
}

}  // namespace
}  // namespace pallwyn::ssh
