// An FTP login's password leaves no copy in this process once its session is closed: it
// travels in the wiping type from the session to the PASS line, and that line is wiped once
// sent, over plain FTP and explicit TLS alike. The server checks the password's digest, so the
// test never holds it whole: it is built once from its parts straight into the session's secret.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <string>
#include <thread>

#include "ftp_env.hpp"
#include "harness/ftp_harness.hpp"
#include "harness/memory_search.hpp"
#include "lib/wiping.hpp"

namespace pallwyn::test {
namespace {

struct PasswordParts {
  const char* head;  // searched without it: a moved-from short text keeps all but its first byte
  const char* mid;
  const char* tail;
  const char* label;
  bool tls = false;  // explicit TLS: the PASS line goes through OpenSSL's buffers
};

std::string sha256_hex(const PasswordParts& p) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  for (const char* part : {p.head, p.mid, p.tail}) EVP_DigestUpdate(ctx, part, std::strlen(part));
  EVP_DigestFinal_ex(ctx, digest, &size);
  EVP_MD_CTX_free(ctx);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// The whole password in one buffer, handed over without a second copy.
SecretText assemble(const PasswordParts& p) {
  std::string whole;
  whole.reserve(std::strlen(p.head) + std::strlen(p.mid) + std::strlen(p.tail) + 1);
  whole += p.head;
  whole += p.mid;
  whole += p.tail;
  return SecretText(std::move(whole));
}

class FtpPasswordMemory : public ::testing::TestWithParam<PasswordParts> {};

TEST_P(FtpPasswordMemory, LeavesNoCopyOnceTheSessionIsClosed) {
  const PasswordParts& parts = GetParam();
  ScriptedFtpOptions options;
  options.password_sha256 = sha256_hex(parts);
  options.tls = parts.tls;
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok()) << server.log();
  {
    FtpEnv env;
    auto session = env.session(
        FtpEnv::settings(server.port(), parts.tls ? ftp::Security::Explicit : ftp::Security::None,
                         server.user()),
        assemble(parts));
    auto opened = env.run(session->open());
    ASSERT_TRUE(opened.has_value()) << display_app_error(opened.error()) << server.log();
    auto listed = env.run(session->list("/"));
    ASSERT_TRUE(listed.has_value()) << display_app_error(listed.error());
    env.run(session->close());
    session.reset();
  }
  // A copy being wiped by a thread still finishing is given a moment.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (copies_of(parts.mid, parts.tail) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto copies = copies_found(parts.mid, parts.tail);
  EXPECT_TRUE(copies.empty()) << copies.size() << " copies of the password" << describe(copies);
}

INSTANTIATE_TEST_SUITE_P(
    FtpSecrets, FtpPasswordMemory,
    ::testing::Values(PasswordParts{"F", "tp-Kx7mq", "=61", "Of12"},
                      PasswordParts{"Ftp-cabeca-longa-xxxxxx-", "ascii-ftp-", "0388-fim", "Long"},
                      PasswordParts{"F", "tps-Qw2zn", "=62", "Of12OverTls", true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pallwyn::test
