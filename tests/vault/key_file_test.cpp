#include "vault/key_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "harness/temp_dir.hpp"
#include "key_fixtures.hpp"

namespace pallwyn::vault {
namespace {

using pallwyn::test::read_file;
using pallwyn::test::TempDir;
using pallwyn::test::write_file;
using test::puttygen;
using test::ssh_certify;
using test::ssh_keygen;
namespace fs = std::filesystem;

template <class T>
std::string outcome(const Result<T>& r) {
  return r ? std::string("ok") : debug_app_error(r.error());
}

TEST(HomePath, OnlyTildeSlashIsExpanded) {
  const std::optional<std::string> home = "/home/ana";
  const std::pair<const char*, const char*> cases[] = {
      {"~/.ssh/id_ed25519", "/home/ana/.ssh/id_ed25519"},
      {"~\\keys\\id", "/home/ana/keys\\id"},
      {"~/", "/home/ana/"},
      {"~//etc/key", "/etc/key"},  // an absolute remainder replaces the home folder
      {"~", "~"},
      {"~ana/.ssh/id", "~ana/.ssh/id"},
      {"/srv/~/id", "/srv/~/id"},
      {"keys/~/id", "keys/~/id"},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(expand_home_path(in, home).string(), out) << in;
  EXPECT_EQ(expand_home_path("~/id", std::nullopt).string(), "~/id");
}

struct KeyFiles : ::testing::Test {
  TempDir dir;
};

TEST_F(KeyFiles, PrivateKeysOfEveryFormatAreRead) {
  const std::pair<const char*, std::function<void(const fs::path&)>> makers[] = {
      {"openssh", [](const fs::path& p) { ssh_keygen(p, "-t ed25519"); }},
      {"pem", [](const fs::path& p) { ssh_keygen(p, "-t rsa -b 1024 -m PEM"); }},
      {"pkcs8", [](const fs::path& p) { ssh_keygen(p, "-t ecdsa -m PKCS8"); }},
      {"putty", [](const fs::path& p) { puttygen(p, "ed25519"); }},
  };
  for (const auto& [name, make] : makers) {
    const fs::path key = dir / name;
    make(key);
    auto got = check_key_file(key.string(), std::nullopt, std::nullopt);
    ASSERT_TRUE(got) << name << ": " << outcome(got);
    EXPECT_EQ(got->key, read_file(key)) << name;
    EXPECT_FALSE(got->cert) << name;
  }
}

TEST_F(KeyFiles, PublicKeysAndOtherTextsAreNotPrivateKeys) {
  const fs::path key = dir / "id";
  ssh_keygen(key, "-t ed25519");
  ssh_certify(key);
  for (const fs::path& p :
       {fs::path(key.string() + ".pub"), fs::path(key.string() + "-cert.pub")}) {
    EXPECT_EQ(outcome(check_key_file(p.string(), std::nullopt, std::nullopt)),
              "Msg(\"" + p.string() + " não parece uma chave privada\")");
  }
  // The markers are case-sensitive.
  write_file(dir / "lower", "-----BEGIN openssh private key-----\n");
  EXPECT_EQ(outcome(check_key_file((dir / "lower").string(), std::nullopt, std::nullopt)),
            "Msg(\"" + (dir / "lower").string() + " não parece uma chave privada\")");
}

TEST_F(KeyFiles, CertificateDefaultsToTheCertPubBesideTheKey) {
  const fs::path key = dir / "id_ed25519";
  ssh_keygen(key, "-t ed25519");
  // No certificate file yet: none, whatever form "no path" takes.
  for (std::optional<std::string_view> cert :
       {std::optional<std::string_view>(), std::optional<std::string_view>(""),
        std::optional<std::string_view>(" \t ")}) {
    auto got = check_key_file(key.string(), cert, std::nullopt);
    ASSERT_TRUE(got) << outcome(got);
    EXPECT_FALSE(got->cert);
  }
  ssh_certify(key);
  const std::string cert_text = read_file(key.string() + "-cert.pub");
  for (std::optional<std::string_view> cert :
       {std::optional<std::string_view>(), std::optional<std::string_view>(""),
        std::optional<std::string_view>(" \t ")}) {
    auto got = check_key_file(key.string(), cert, std::nullopt);
    ASSERT_TRUE(got) << outcome(got);
    EXPECT_EQ(got->cert, cert_text);
  }
  // A given certificate path is used as given, existing or not; a folder named like the
  // default is not a regular file.
  const fs::path other = dir / "other-cert.pub";
  EXPECT_EQ(outcome(check_key_file(key.string(), other.string(), std::nullopt)),
            "Msg(\"não foi possível ler " + other.string() + ": No such file or directory\")");
  EXPECT_EQ(key_and_cert_paths(dir / "nokey", other).cert, other);
  fs::create_directory(dir / "folder-cert.pub");
  EXPECT_FALSE(key_and_cert_paths(dir / "folder", std::nullopt).cert);
  // Links are followed.
  fs::create_symlink(key.string() + "-cert.pub", dir / "linked-cert.pub");
  EXPECT_EQ(key_and_cert_paths(dir / "linked", std::nullopt).cert, dir / "linked-cert.pub");
}

TEST_F(KeyFiles, SizeLimitIsExactly64KiB) {
  const fs::path key = dir / "id";
  ssh_keygen(key, "-t ed25519");
  const std::string text = read_file(key);
  for (std::size_t size : {std::size_t{65536}, std::size_t{65537}}) {
    const fs::path padded = dir / ("padded-" + std::to_string(size));
    write_file(padded, text + std::string(size - text.size(), '\n'));
    ASSERT_EQ(fs::file_size(padded), size);
    auto got = check_key_file(padded.string(), std::nullopt, std::nullopt);
    if (size == 65536) {
      ASSERT_TRUE(got) << outcome(got);
      EXPECT_EQ(got->key.size(), size);
    } else {
      EXPECT_EQ(outcome(got),
                "Msg(\"" + padded.string() + " não parece uma chave (arquivo grande demais)\")");
    }
  }
  // The same limit holds for the certificate.
  write_file(dir / "big-cert.pub", std::string(65537, 'c'));
  EXPECT_EQ(outcome(check_key_file(key.string(), (dir / "big-cert.pub").string(), std::nullopt)),
            "Msg(\"" + (dir / "big-cert.pub").string() +
                " não parece uma chave (arquivo grande demais)\")");
}

TEST_F(KeyFiles, UnreadableFilesNameThePath) {
  const fs::path bad_utf8 = dir / "latin1";
  write_file(bad_utf8, "-----BEGIN PRIVATE KEY-----\n\xe9\n");
  EXPECT_EQ(outcome(read_key_file(bad_utf8)),
            "Msg(\"não foi possível ler " + bad_utf8.string() + ": o arquivo não é texto UTF-8\")");
  EXPECT_EQ(
      outcome(read_key_file(dir / "absent")),
      "Msg(\"não foi possível ler " + (dir / "absent").string() + ": No such file or directory\")");
  EXPECT_EQ(outcome(read_key_file(dir.path())),
            "Msg(\"não foi possível ler " + dir.path().string() + ": Is a directory\")");
  // A FIFO neither hangs the read nor passes as a key.
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(outcome(check_key_file(fifo.string(), std::nullopt, std::nullopt)),
            "Msg(\"" + fifo.string() + " não parece uma chave privada\")");
}

TEST_F(KeyFiles, PathsAreTrimmedAndExpandedBelowHome) {
  fs::create_directory(dir / ".ssh");
  const fs::path key = dir / ".ssh" / "id_ed25519";
  ssh_keygen(key, "-t ed25519");
  ssh_certify(key);
  const std::optional<std::string> home = dir.path().string();
  auto got = check_key_file("  ~/.ssh/id_ed25519\t", std::nullopt, home);
  ASSERT_TRUE(got) << outcome(got);
  EXPECT_EQ(got->key, read_file(key));
  EXPECT_EQ(got->cert, read_file(key.string() + "-cert.pub"));
  got = check_key_file("~/.ssh/id_ed25519", " ~/.ssh/id_ed25519.pub ", home);
  ASSERT_TRUE(got) << outcome(got);
  EXPECT_EQ(got->cert, read_file(key.string() + ".pub"));
  // Errors name the expanded path; "~" with a user name is used as written.
  EXPECT_EQ(outcome(check_key_file("~/.ssh/none", std::nullopt, home)),
            "Msg(\"não foi possível ler " + (dir / ".ssh" / "none").string() +
                ": No such file or directory\")");
  EXPECT_EQ(outcome(check_key_file("~root/.ssh/none", std::nullopt, home)),
            "Msg(\"não foi possível ler ~root/.ssh/none: No such file or directory\")");
}

}  // namespace
}  // namespace pallwyn::vault
