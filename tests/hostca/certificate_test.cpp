// Host certificate checks against certificates made by OpenSSH's own ssh-keygen.
// (Parsing itself is tested with the SSH keys.)
#include "hostca/certificate.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "ssh/wire.hpp"

namespace pallwyn::hostca {
namespace {

using ssh::Certificate;
using ssh::kHostCert;
using ssh::parse_certificate;
using test::TempDir;

ssh::Bytes read_blob(const std::filesystem::path& pub) {
  auto line = ssh::split_public_key_line(
      ssh::as_text(ssh::as_bytes(test::read_file(pub))).substr(0, test::read_file(pub).find('\n')));
  EXPECT_TRUE(line) << pub;
  return line ? line->blob : ssh::Bytes{};
}

struct Fixture {
  TempDir dir;
  std::filesystem::path ca = dir / "ca";
  std::filesystem::path host = dir / "host";
  explicit Fixture(const std::string& ca_type = "ed25519") {
    test::make_key(ca, ca_type);
    test::make_key(host, "ed25519");
  }
  Certificate sign(bool host_cert, const std::string& principals, const std::string& validity = "",
                   const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"/usr/bin/ssh-keygen", "-q", "-s", ca.string(), "-I", "id"};
    if (host_cert) argv.push_back("-h");
    if (!principals.empty()) argv.insert(argv.end(), {"-n", principals});
    if (!validity.empty()) argv.insert(argv.end(), {"-V", validity});
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(host.string() + ".pub");
    std::string out;
    EXPECT_EQ(test::run_program(argv, &out), 0) << out;
    auto cert = parse_certificate(read_blob(dir / "host-cert.pub"));
    EXPECT_TRUE(cert) << error_text(cert.error());
    return cert ? *cert : Certificate{};
  }
  ssh::Bytes ca_digest() { return ssh::sha256(read_blob(dir / "ca.pub")); }
};

TEST(HostCertificate, ChecksInTheirOrder) {
  Fixture f;
  const auto ca = f.ca_digest();
  const ssh::Bytes other(32, 7);
  auto good = f.sign(true, "web1", "20200101:20400101");
  const auto mid = good.valid_after + 1000;
  auto expired_unknown = good;  // same certificate seen after its end, by the wrong CA list

  struct Case {
    const char* name;
    const Certificate* cert;
    std::string host;
    std::uint64_t now;
    std::vector<ssh::Bytes> cas;
    std::string error;  // empty: accepted
  };
  auto user = f.sign(false, "web1", "20200101:20400101");
  auto any_host = f.sign(true, "", "20200101:20400101");
  auto tampered = good;
  tampered.signature[10] ^= 1;
  const Case cases[] = {
      {"valid", &good, "web1", mid, {ca}, ""},
      {"principal compared without ASCII case", &good, "WEB1", mid, {ca}, ""},
      {"valid from this second", &good, "web1", good.valid_after, {ca}, ""},
      {"ended this second", &good, "web1", good.valid_before, {ca}, "fora da validade"},
      {"not yet valid", &good, "web1", good.valid_after - 1, {ca}, "fora da validade"},
      {"expired outranks unknown signer",
       &expired_unknown,
       "web1",
       good.valid_before + 5,
       {other},
       "fora da validade"},
      {"signer not among the host's CAs",
       &good,
       "web1",
       mid,
       {other},
       "não foi assinado pela CA confiável para este host"},
      {"second CA in the list signed it", &good, "web1", mid, {other, ca}, ""},
      {"user certificate",
       &user,
       "web1",
       mid,
       {ca},
       "o servidor apresentou um certificado de usuário, não de host"},
      {"other name", &good, "db1", mid, {ca}, "não vale para o nome db1 (vale para: web1)"},
      {"no principals: any host", &any_host, "10.1.2.3", mid, {ca}, ""},
      {"bad signature", &tampered, "web1", mid, {ca}, "certificate validation failed"},
  };
  for (const auto& c : cases) {
    auto got = check_host_certificate(*c.cert, c.host, c.now, c.cas);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << error_text(got.error());
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(error_text(got.error()), c.error) << c.name;
    }
  }
}

TEST(HostCertificate, VerifiesEveryCaKeyType) {
  struct Case {
    std::string ca_type;
    std::vector<std::string> extra;
    bool accepted;
  };
  const Case cases[] = {
      {"ed25519", {}, true},
      {"ecdsa", {}, true},
      {"rsa", {}, true},  // rsa-sha2-512
      {"rsa", {"-t", "rsa-sha2-256"}, true},
      {"rsa", {"-t", "ssh-rsa"}, false},  // SHA-1
  };
  for (const auto& c : cases) {
    Fixture f(c.ca_type);
    auto cert = f.sign(true, "web1", "20200101:20400101", c.extra);
    auto got = check_host_certificate(cert, "web1", cert.valid_after + 10,
                                      std::vector<ssh::Bytes>{f.ca_digest()});
    EXPECT_EQ(got.has_value(), c.accepted)
        << c.ca_type << " " << (c.extra.empty() ? "" : c.extra[1]) << ": "
        << (got ? "" : error_text(got.error()));
  }
  for (int bits : {384, 521}) {
    TempDir dir;
    test::make_key(dir / "ca", "ecdsa");
    std::string out;
    std::filesystem::remove(dir / "ca");
    std::filesystem::remove(dir / "ca.pub");
    test::run_program({"/usr/bin/ssh-keygen", "-q", "-t", "ecdsa", "-b", std::to_string(bits), "-N",
                       "", "-f", (dir / "ca").string()},
                      &out);
    test::make_key(dir / "host", "rsa");
    test::sign_key(dir / "ca", dir / "host", true, "web1", "20200101:20400101");
    auto cert = parse_certificate(read_blob(dir / "host-cert.pub"));
    ASSERT_TRUE(cert) << error_text(cert.error());
    EXPECT_EQ(cert->key_type, "ssh-rsa");
    auto got =
        check_host_certificate(*cert, "web1", cert->valid_after + 10,
                               std::vector<ssh::Bytes>{ssh::sha256(read_blob(dir / "ca.pub"))});
    EXPECT_TRUE(got) << bits << ": " << (got ? "" : error_text(got.error()));
  }
}

// A host certificate built and signed here, to carry what ssh-keygen will not put in one.
TEST(HostCertificate, RefusesCriticalOptions) {
  EVP_PKEY* ca = nullptr;
  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY_keygen_init(kctx);
  EVP_PKEY_keygen(kctx, &ca);
  EVP_PKEY_CTX_free(kctx);
  std::uint8_t ca_pub[32];
  std::size_t len = 32;
  EVP_PKEY_get_raw_public_key(ca, ca_pub, &len);
  ssh::WireWriter ca_blob;
  ca_blob.string("ssh-ed25519").string(ssh::ByteView(ca_pub, 32));

  ssh::WireWriter options, opt_value;
  opt_value.string("true");
  options.string("verify-required").string(opt_value.bytes());
  ssh::WireWriter principals;
  principals.string("web1");
  ssh::WireWriter w;
  w.string("ssh-ed25519-cert-v01@openssh.com")
      .string("nonce")
      .string(ssh::Bytes(32, 1))
      .u64(1)
      .u32(kHostCert)
      .string("id")
      .string(principals.bytes())
      .u64(0)
      .u64(~0ull)
      .string(options.bytes())
      .string("")
      .string("")
      .string(ca_blob.bytes());
  const auto signed_part = w.bytes();
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestSignInit(md, nullptr, nullptr, nullptr, ca);
  std::uint8_t sig[64];
  std::size_t sig_len = 64;
  EVP_DigestSign(md, sig, &sig_len, signed_part.data(), signed_part.size());
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(ca);
  ssh::WireWriter signature;
  signature.string("ssh-ed25519").string(ssh::ByteView(sig, 64));
  w.string(signature.bytes());

  auto cert = parse_certificate(w.bytes());
  ASSERT_TRUE(cert) << error_text(cert.error());
  auto got = check_host_certificate(*cert, "web1", 100,
                                    std::vector<ssh::Bytes>{ssh::sha256(ca_blob.bytes())});
  ASSERT_FALSE(got);
  EXPECT_EQ(error_text(got.error()), "unsupported critical option verify-required");
}

}  // namespace
}  // namespace pallwyn::hostca
