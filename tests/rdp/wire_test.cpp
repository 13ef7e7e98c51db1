// The wire structures the relay reads: frames, negotiation, Server Security Data, server keys.
#include "rdp/wire.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace pallwyn::rdp::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

TEST(RdpWire, FrameLengths) {
  struct Case {
    Bytes buf;
    std::optional<std::size_t> len;
    bool bad;
  } cases[] = {
      {{}, std::nullopt, false},
      {{3, 0, 0}, std::nullopt, false},
      {{3, 0, 0, 6, 1}, std::nullopt, false},
      {{3, 0, 0, 5, 1, 9}, 5, false},
      {{3, 0, 0, 3}, std::nullopt, true},
      {{0x44, 3, 1}, 3, false},
      {{0x44, 1}, std::nullopt, true},
      {{0x80, 0x81, 0x00}, std::nullopt, false},  // 256 bytes announced
      {{0x80, 0x80, 0x02}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    bool bad = false;
    EXPECT_EQ(complete_frame_length(c.buf, bad), c.len);
    EXPECT_EQ(bad, c.bad);
  }
  Bytes big(256, 0);
  big[0] = 0x80, big[1] = 0x81, big[2] = 0x00;
  bool bad = false;
  EXPECT_EQ(complete_frame_length(big, bad), 256u);
}

TEST(RdpWire, NegotiationAnswer) {
  const Bytes response = {3, 0, 0, 19, 14, 0xD0, 0, 0, 0x12, 0x34, 0, 2, 0x1F, 8, 0, 1, 0, 0, 0};
  const Bytes failure = {3, 0, 0, 19, 14, 0xD0, 0, 0, 0x12, 0x34, 0, 3, 0, 8, 0, 2, 0, 0, 0};
  const Bytes plain = {3, 0, 0, 11, 6, 0xD0, 0, 0, 0x12, 0x34, 0};
  auto r = read_negotiation(response);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, Negotiation::Kind::Response);
  EXPECT_EQ(r->value, 1u);
  auto f = read_negotiation(failure);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, Negotiation::Kind::Failure);
  EXPECT_EQ(f->value, 2u);
  EXPECT_FALSE(read_negotiation(plain));
}

Bytes proprietary_cert(std::uint32_t version, std::uint32_t keylen, std::uint32_t bitlen) {
  Bytes c;
  put32(c, version);
  put32(c, 1);                      // signature algorithm
  put32(c, 1);                      // key algorithm
  c.push_back(6), c.push_back(0);   // blob type
  c.push_back(92), c.push_back(0);  // blob length
  put32(c, 0x31415352);             // "RSA1"
  put32(c, keylen);
  put32(c, bitlen);
  put32(c, 63);
  put32(c, 65537);
  for (std::uint32_t i = 0; i < keylen; ++i) c.push_back(static_cast<std::uint8_t>(i + 1));
  return c;
}

TEST(RdpWire, ProprietaryCertificateDropsTheModulusPadding) {
  auto key = parse_server_certificate(proprietary_cert(0x80000001, 72, 512));
  ASSERT_TRUE(key.key) << key.error;
  ASSERT_EQ(key.key->modulus.size(), 64u);
  EXPECT_EQ(key.key->modulus.front(), 1);
  EXPECT_EQ(key.key->modulus.back(), 64);
  EXPECT_EQ(key.key->exponent, (Bytes{0, 1, 0, 1}));

  struct Case {
    Bytes cert;
    std::string error;
  } cases[] = {
      {{1, 0}, "certificado vazio"},
      {Bytes{1, 0, 0, 0, 1, 0, 0, 0}, "certificado proprietário truncado"},
      {[] {
         auto c = proprietary_cert(1, 8, 64);
         c[16] = 0;
         return c;
       }(),
       "chave RSA do servidor em formato desconhecido"},
      {[] {
         auto c = proprietary_cert(1, 8, 64);
         c.resize(30);
         return c;
       }(),
       "chave truncada"},
      {[] {
         auto c = proprietary_cert(1, 8, 64);
         c.resize(40);
         return c;
       }(),
       "módulo truncado"},
      {Bytes{2, 0, 0, 0, 0, 0, 0, 0}, "cadeia X.509 vazia"},
      {Bytes{2, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 1}, "cadeia X.509 truncada"},
      {Bytes{3, 0, 0, 0}, "versão de certificado do servidor desconhecida (3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_server_certificate(c.cert).error, c.error);
}

Bytes der_of_new_certificate(int bits) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_RSA_gen(bits), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
  X509_set_pubkey(x.get(), pkey.get());
  X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
  X509_sign(x.get(), pkey.get(), EVP_sha256());
  unsigned char* der = nullptr;
  const int n = i2d_X509(x.get(), &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

TEST(RdpWire, X509ChainUsesItsLastCertificate) {
  const Bytes certs[] = {der_of_new_certificate(1024), der_of_new_certificate(1024),
                         der_of_new_certificate(2048)};
  Bytes chain;
  put32(chain, 2);
  put32(chain, 3);
  for (const auto& c : certs) {
    put32(chain, static_cast<std::uint32_t>(c.size()));
    chain.insert(chain.end(), c.begin(), c.end());
  }
  auto key = parse_server_certificate(chain);
  ASSERT_TRUE(key.key) << key.error;
  EXPECT_EQ(key.key->modulus.size(), 256u) << "the 2048-bit key of the third certificate";
  EXPECT_EQ(key.key->modulus.back() & 0x80, 0x80) << "most significant byte last";
}

TEST(RdpWire, RsaPublicKeyDerSkipsLeadingZeros) {
  const Bytes der = {0x30, 0x0A, 0x02, 0x03, 0x00, 0xC3, 0x01, 0x02, 0x03, 0x01, 0x00, 0x01};
  auto key = parse_rsa_public_key_der(der);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->modulus, (Bytes{0xC3, 0x01}));
  EXPECT_EQ(key->exponent, (Bytes{0x01, 0x00, 0x01}));
  const Bytes zero = {0x30, 0x07, 0x02, 0x02, 0x00, 0x00, 0x02, 0x01, 0x03};
  EXPECT_EQ(parse_rsa_public_key_der(zero)->modulus, (Bytes{0, 0}));
  EXPECT_FALSE(parse_rsa_public_key_der(Bytes{0x31, 0x00}));
}

Bytes connect_response_with(const Bytes& security_block) {
  Bytes f = {3, 0, 0, 0, 2, 0xF0, 0x80, 0x7F, 0x66, 0x00, 0x0C, 0x01};  // header and some data
  f.insert(f.end(), {0x03, 0x0C, 0x10, 0x00, 0, 0, 0, 0});              // another block
  f.insert(f.end(), security_block.begin(), security_block.end());
  f[3] = static_cast<std::uint8_t>(f.size());
  return f;
}

TEST(RdpWire, ServerSecurityDataScan) {
  Bytes none = {0x02, 0x0C, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto d = find_server_security_data(connect_response_with(none));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->method, kMethodNone);

  const Bytes cert = proprietary_cert(1, 8, 64);
  auto block = [&](std::uint32_t method, std::uint32_t random_len) {
    Bytes b = {0x02, 0x0C};
    const auto len = static_cast<std::uint16_t>(52 + cert.size());
    b.push_back(static_cast<std::uint8_t>(len)), b.push_back(static_cast<std::uint8_t>(len >> 8));
    put32(b, method);
    put32(b, 2);
    put32(b, random_len);
    put32(b, static_cast<std::uint32_t>(cert.size()));
    for (int i = 0; i < 32; ++i) b.push_back(static_cast<std::uint8_t>(0xA0 + i));
    b.insert(b.end(), cert.begin(), cert.end());
    return b;
  };
  d = find_server_security_data(connect_response_with(block(0x10, 32)));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->method, kMethodFips);

  d = find_server_security_data(connect_response_with(block(2, 32)));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->method, 2u);
  EXPECT_EQ(d->server_random[0], 0xA0);
  EXPECT_EQ(d->certificate, cert);

  // A 56-bit block with a 16-byte random is skipped; a truncated frame is not read at all.
  EXPECT_FALSE(find_server_security_data(connect_response_with(block(8, 16))));
  auto truncated = connect_response_with(block(2, 32));
  truncated.resize(truncated.size() - 4);
  EXPECT_FALSE(find_server_security_data(truncated));
}

}  // namespace
}  // namespace pallwyn::rdp::wire
