#include "totp/totp.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/sshd_harness.hpp"
#include "lib/error.hpp"
#include "totp/base32.hpp"

namespace pallwyn::totp {
namespace {

constexpr const char* kInvalid =
    "chave do autenticador inválida (use a chave em texto ou o link otpauth://)";
constexpr const char* kTotpOnly = "só há suporte a autenticador por tempo (TOTP)";

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::string error_of(const Result<TotpParams>& r) { return r ? "ok" : error_text(r.error()); }

TEST(Base32, SkipsSeparatorsAndCaseAndRefusesOtherCharacters) {
  const auto hello = bytes_of("Hello!\xde\xad\xbe\xef");
  struct Case {
    const char* text;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  const Case cases[] = {
      {"JBSWY3DPEHPK3PXP", hello},
      {"jbswy3dpehpk3pxp", hello},
      {"JBSW Y3DP EHPK 3PXP", hello},
      {"JBSW-Y3DP-EHPK-3PXP", hello},
      {"JBSWY3DPEHPK3PXP====", hello},
      {"\tJBSW\u00a0Y3DP\u3000EHPK\n3PXP ", hello},  // Unicode white space too
      {"=JB=SWY3DPEHPK3PXP", hello},                 // "=" is skipped anywhere
      {"MZXW6", bytes_of("foo")},                    // leftover bits dropped unchecked
      {"MZXW7", bytes_of("foo")},
      {"JBSWY3DPEHPK3PX1", std::nullopt},
      {"JBSWY3DPEHPK3PX8", std::nullopt},
      {"JBSWY3DPEHPK3PX0", std::nullopt},
      {"JBSWY3DP_HPK3PXP", std::nullopt},
      {"", std::nullopt},
      {"====", std::nullopt},
      {"- -", std::nullopt},
      {"A", std::nullopt},  // 5 bits make no byte
      {"\xc3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base32_decode(c.text), c.bytes) << c.text;
}

TEST(PercentDecodeQuery, DecodesHexAndPlusAndKeepsMalformedEscapes) {
  const std::pair<const char*, const char*> cases[] = {
      {"ACME%20Co", "ACME Co"},
      {"a+b", "a b"},
      {"%41%6a", "Aj"},
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"%", "%"},
      {"50%", "50%"},
      {"%%41", "%A"},
      {"%C3%A9", "é"},
      {"%FF", "\xef\xbf\xbd"},  // invalid UTF-8 becomes U+FFFD
      {"%2B", "+"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_query(in), out) << in;
}

TEST(ParseTotp, ReadsBareKeysAndAddressesByTheirRules) {
  struct Case {
    const char* key;
    std::string outcome;  // "ok" or the error text
    std::optional<std::string> issuer = std::nullopt;
    std::uint32_t digits = 6;
    std::uint64_t period = 30;
    TotpAlgorithm algorithm = TotpAlgorithm::Sha1;
  };
  const std::string k = "JBSWY3DPEHPK3PXP";
  const Case cases[] = {
      {"  JBSWY3DPEHPK3PXP\n", "ok"},
      {"JBSWY3DPEHPK3PX1", kInvalid},
      {"", kInvalid},
      {"=", kInvalid},
      {"otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP", kTotpOnly},
      {"otpauth://TOTP/x?secret=JBSWY3DPEHPK3PXP", kTotpOnly},
      {"otpauth://totp", kTotpOnly},
      {"OTPAUTH://totp/x?secret=JBSWY3DPEHPK3PXP", kInvalid},  // read as a bare key
      {"otpauth://totp/alice", kInvalid},
      {"otpauth://totp/alice?issuer=ACME", kInvalid},
      {"otpauth://totp/alice?secret=JBSWY3DPEHPK3PX1", kInvalid},
      {"otpauth://totp/alice?secret=", kInvalid},
      {"otpauth://totp/?secret=JBSWY3DPEHPK3PXP", "ok"},
      {"otpauth://totp/alice?Secret=JBSWY3DPEHPK3PXP", "ok", "alice"},
      {"otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP&issuer=ACME", "ok", "ACME:alice"},
      {"otpauth://totp/ACME:alice?secret=JBSWY3DPEHPK3PXP&issuer=ACME", "ok", "ACME:alice"},
      {"otpauth://totp/?secret=JBSWY3DPEHPK3PXP&issuer=ACME", "ok", "ACME"},
      {"otpauth://totp/acme:alice?secret=JBSWY3DPEHPK3PXP&issuer=ACME", "ok", "ACME:acme:alice"},
      {"otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP&issuer=", "ok", "alice"},
      {"otpauth://totp/A+B%20C?secret=JBSWY3DPEHPK3PXP&issuer=X%zz", "ok", "X%zz:A B C"},
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=8", "ok", "x", 8},
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=%2B7", "ok", "x", 7},
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=+7", "ok", "x", 6},  // "+" is a space
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=10", "ok", "x", 6},
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=5", "ok", "x", 6},
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=abc", "ok", "x", 6},
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=8&digits=x", "ok", "x", 6},
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&period=0", "ok", "x", 6, 30},
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&period=301", "ok", "x", 6, 30},
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&period=300", "ok", "x", 6, 300},
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&period=99999999999999999999", "ok", "x", 6, 30},
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&algorithm=sha256", "ok", "x", 6, 30,
       TotpAlgorithm::Sha256},
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&ALGORITHM=Sha512", "ok", "x", 6, 30,
       TotpAlgorithm::Sha512},
      {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&algorithm=SHA-256", "ok", "x", 6, 30,
       TotpAlgorithm::Sha1},
      {"otpauth://totp/x?&&secret=JBSWY3DPEHPK3PXP&&flag&", "ok", "x"},
  };
  for (const auto& c : cases) {
    auto r = parse_totp(c.key);
    ASSERT_EQ(error_of(r), c.outcome) << c.key;
    if (!r) continue;
    EXPECT_EQ(r->secret, bytes_of("Hello!\xde\xad\xbe\xef")) << c.key;
    EXPECT_EQ(r->issuer, c.issuer) << c.key;
    EXPECT_EQ(r->digits, c.digits) << c.key;
    EXPECT_EQ(r->period, c.period) << c.key;
    EXPECT_EQ(r->algorithm, c.algorithm) << c.key;
  }
}

TEST(TotpCode, GivesThePublishedTestVectors) {
  const std::string sha1_key = "12345678901234567890";
  const std::string sha256_key = "12345678901234567890123456789012";
  const std::string sha512_key = "1234567890123456789012345678901234567890123456789012345678901234";
  struct Vector {
    std::uint64_t time;
    const char* sha1;
    const char* sha256;
    const char* sha512;
  };
  const Vector vectors[] = {
      {59, "94287082", "46119246", "90693936"},
      {1111111109, "07081804", "68084774", "25091201"},
      {1111111111, "14050471", "67062674", "99943326"},
      {1234567890, "89005924", "91819424", "93441116"},
      {2000000000, "69279037", "90698825", "38618901"},
      {20000000000, "65353130", "77737706", "47863826"},
  };
  const auto params = [](const std::string& key, TotpAlgorithm alg) {
    TotpParams p;
    p.secret = bytes_of(key);
    p.digits = 8;
    p.algorithm = alg;
    return p;
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(totp_code_at(params(sha1_key, TotpAlgorithm::Sha1), v.time).code, v.sha1) << v.time;
    EXPECT_EQ(totp_code_at(params(sha256_key, TotpAlgorithm::Sha256), v.time).code, v.sha256)
        << v.time;
    EXPECT_EQ(totp_code_at(params(sha512_key, TotpAlgorithm::Sha512), v.time).code, v.sha512)
        << v.time;
  }
}

TEST(TotpCode, CountsTheSecondsLeftInTheStep) {
  TotpParams p;
  p.secret = bytes_of("12345678901234567890");
  EXPECT_EQ(totp_code_at(p, 35).remaining, 25u);  // 5 s into a step
  EXPECT_EQ(totp_code_at(p, 60).remaining, 30u);  // on the boundary: a whole step, never 0
  EXPECT_EQ(totp_code_at(p, 59).remaining, 1u);
  EXPECT_EQ(totp_code_at(p, 59).code, "287082");
  EXPECT_EQ(totp_code_at(p, 59).period, 30u);
  EXPECT_EQ(totp_code_json(totp_code_at(p, 59)).dump(),
            R"({"code":"287082","remaining":1,"period":30})");
}

// A long key (beyond the hash's block size) is hashed first; oathtool covers that and the
// other settings at fixed moments.
TEST(TotpCode, AgreesWithOathtool) {
  if (!test::require_program("/usr/bin/oathtool", "oathtool")) return;
  const std::string long_key(200, 'A');  // 125 bytes: past SHA-256's 64-byte block
  struct Case {
    std::string key;
    const char* alg;
    std::uint32_t digits;
    std::uint64_t period;
    std::uint64_t time;
  };
  const Case cases[] = {
      {"JBSWY3DPEHPK3PXP", "sha1", 6, 30, 1111111109},
      {"JBSWY3DPEHPK3PXP", "sha256", 7, 45, 1700000000},
      {"JBSWY3DPEHPK3PXP", "sha512", 8, 300, 1234567890},
      {long_key, "sha256", 6, 30, 1765800000},
      {long_key + long_key, "sha512", 8, 1, 1765800001},
      {long_key, "sha1", 6, 30, 0},
  };
  for (const auto& c : cases) {
    const std::string address = "otpauth://totp/t?secret=" + c.key + "&algorithm=" + c.alg +
                                "&digits=" + std::to_string(c.digits) +
                                "&period=" + std::to_string(c.period);
    auto p = parse_totp(address);
    ASSERT_TRUE(p) << address;
    std::string out;
    const int rc = test::run_program(
        {"/usr/bin/oathtool", std::string("--totp=") + c.alg, "-b", "-d", std::to_string(c.digits),
         "-s", std::to_string(c.period), "-N", "@" + std::to_string(c.time), c.key},
        &out);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(totp_code_at(*p, c.time).code + "\n", out) << c.alg << " " << c.time;
  }
}

}  // namespace
}  // namespace pallwyn::totp
