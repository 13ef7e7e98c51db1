// OpenSSH certificates and public keys as ssh-keygen writes them: parsing and signatures.
#include "ssh/keys.hpp"

#include <gtest/gtest.h>

#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::ssh {
namespace {

using test::TempDir;

Bytes read_blob(const std::filesystem::path& pub) {
  const std::string text = test::read_file(pub);
  auto line = split_public_key_line(std::string_view(text).substr(0, text.find('\n')));
  EXPECT_TRUE(line) << pub;
  return line ? line->blob : Bytes{};
}

// A CA and a host key, and the host key's certificate signed by the CA.
struct Signed {
  TempDir dir;
  explicit Signed(bool host_cert, const std::string& principals, const std::string& ca_type,
                  const std::string& host_type = "ed25519") {
    test::make_key(dir / "ca", ca_type);
    test::make_key(dir / "host", host_type);
    test::sign_key(dir / "ca", dir / "host", host_cert, principals, "20200101:20400101", "id");
  }
  Bytes cert() const { return read_blob(dir / "host-cert.pub"); }
  Bytes ca() const { return read_blob(dir / "ca.pub"); }
  Bytes host() const { return read_blob(dir / "host.pub"); }
};

TEST(Certificate, ParsesWhatSshKeygenSigned) {
  struct Case {
    bool host_cert;
    std::string host_type;
    std::string cert_type;
    std::string key_type;
  };
  const Case cases[] = {
      {true, "ed25519", "ssh-ed25519-cert-v01@openssh.com", "ssh-ed25519"},
      {false, "ecdsa", "ecdsa-sha2-nistp256-cert-v01@openssh.com", "ecdsa-sha2-nistp256"},
      {true, "rsa", "ssh-rsa-cert-v01@openssh.com", "ssh-rsa"},
  };
  for (const auto& c : cases) {
    Signed s(c.host_cert, "web1,web2", "ed25519", c.host_type);
    auto cert = parse_certificate(s.cert());
    ASSERT_TRUE(cert) << c.host_type << ": " << error_text(cert.error());
    EXPECT_EQ(cert->cert_type, c.cert_type);
    EXPECT_EQ(cert->key_type, c.key_type);
    EXPECT_EQ(cert->type, c.host_cert ? kHostCert : kUserCert);
    EXPECT_EQ(cert->key_id, "id");
    EXPECT_EQ(cert->principals, (std::vector<std::string>{"web1", "web2"}));
    EXPECT_EQ(cert->signature_key, s.ca());
    // The certified key is exactly the host's own public key.
    EXPECT_EQ(cert->certified_key, s.host());
    EXPECT_LT(cert->valid_after, cert->valid_before);
    // The CA's signature covers every byte before it.
    EXPECT_TRUE(verify_ssh_signature(cert->signature_key, cert->signature_algorithm,
                                     cert->signature, cert->signed_part));
  }
}

TEST(Certificate, RefusesMalformedBlobs) {
  Signed s(true, "web1", "ed25519");
  const auto blob = s.cert();
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, blob.size() / 2, blob.size() - 1}) {
    Bytes shorter(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(parse_certificate(shorter)) << cut;
  }
  Bytes longer = blob;
  longer.push_back(0);
  EXPECT_FALSE(parse_certificate(longer));
  EXPECT_FALSE(parse_certificate(s.host()));  // a plain key
}

TEST(PublicKey, TypesWeCanVerifyWith) {
  struct Case {
    std::string type;
    std::string expected;
  };
  const Case cases[] = {
      {"ed25519", "ssh-ed25519"}, {"ecdsa", "ecdsa-sha2-nistp256"}, {"rsa", "ssh-rsa"}};
  for (const auto& c : cases) {
    TempDir dir;
    test::make_key(dir / "k", c.type);
    auto type = plain_key_type(read_blob(dir / "k.pub"));
    ASSERT_TRUE(type) << c.type << ": " << error_text(type.error());
    EXPECT_EQ(*type, c.expected);
  }
  Signed s(true, "web1", "ed25519");
  EXPECT_FALSE(plain_key_type(s.cert()));  // a certificate is no plain key
  WireWriter odd;
  odd.string("ssh-ed25519").string(Bytes(31, 1));  // one byte short
  EXPECT_FALSE(plain_key_type(odd.bytes()));
}

TEST(Signature, TamperedDataOrSignatureFails) {
  Signed s(true, "web1", "ed25519");
  auto cert = parse_certificate(s.cert());
  ASSERT_TRUE(cert) << error_text(cert.error());
  auto data = cert->signed_part;
  data.back() ^= 1;
  EXPECT_FALSE(
      verify_ssh_signature(cert->signature_key, cert->signature_algorithm, cert->signature, data));
  auto sig = cert->signature;
  sig[0] ^= 1;
  EXPECT_FALSE(
      verify_ssh_signature(cert->signature_key, cert->signature_algorithm, sig, cert->signed_part));
  EXPECT_FALSE(verify_ssh_signature(cert->signature_key, "ssh-rsa", cert->signature,
                                    cert->signed_part));  // algorithm of another key type
}

}  // namespace
}  // namespace pallwyn::ssh
