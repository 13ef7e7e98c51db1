#include "rdp/wire.hpp"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "i18n/translate.hpp"

namespace pallwyn::rdp::wire {

namespace {
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t o) {
  return static_cast<std::uint16_t>(b[o] | (b[o + 1] << 8));
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t o) {
  return std::uint32_t(b[o]) | (std::uint32_t(b[o + 1]) << 8) | (std::uint32_t(b[o + 2]) << 16) |
         (std::uint32_t(b[o + 3]) << 24);
}
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t o) {
  return static_cast<std::uint16_t>((b[o] << 8) | b[o + 1]);
}

KeyOrError key_error(std::string_view text) { return {std::nullopt, std::string(translate(text))}; }
}  // namespace

std::optional<std::size_t> complete_frame_length(std::span<const std::uint8_t> buf, bool& bad) {
  bad = false;
  if (buf.empty()) return std::nullopt;
  std::size_t len = 0;
  if (buf[0] == 3) {
    if (buf.size() < 4) return std::nullopt;
    len = be16(buf, 2);
    if (len <= 3) {
      bad = true;
      return std::nullopt;
    }
  } else {
    if (buf.size() < 2) return std::nullopt;
    if (buf[1] & 0x80) {
      if (buf.size() < 3) return std::nullopt;
      len = (std::size_t(buf[1] & 0x7F) << 8) | buf[2];
      if (len <= 2) {
        bad = true;
        return std::nullopt;
      }
    } else {
      len = buf[1];
      if (len <= 1) {
        bad = true;
        return std::nullopt;
      }
    }
  }
  if (buf.size() < len) return std::nullopt;
  return len;
}

std::optional<Negotiation> read_negotiation(std::span<const std::uint8_t> f) {
  if (f.size() < 8 || f[0] != 3 || (f.size() > 5 && f[5] != 0xD0)) return std::nullopt;
  const std::uint8_t type = f[f.size() - 8];
  const std::uint32_t value = le32(f, f.size() - 4);
  if (type == 0x02) return Negotiation{Negotiation::Kind::Response, value};
  if (type == 0x03) return Negotiation{Negotiation::Kind::Failure, value};
  return std::nullopt;
}

bool is_mcs_connect_response(std::span<const std::uint8_t> f) {
  return f.size() >= 9 && f[0] == 3 && f[7] == 0x7F && f[8] == 0x66;
}

std::optional<McsData> read_mcs_data(std::span<const std::uint8_t> f) {
  if (f.size() <= 13 || f[0] != 3 || f[4] != 0x02 || f[5] != 0xF0 || f[6] != 0x80)
    return std::nullopt;
  if (f[7] < 100 || f[7] > 107) return std::nullopt;
  McsData d;
  d.initiator = be16(f, 8);
  d.channel = be16(f, 10);
  d.data_offset = (f[13] & 0x80) ? 15 : 14;
  if (d.data_offset > f.size()) return std::nullopt;
  return d;
}

std::optional<ServerSecurityData> find_server_security_data(std::span<const std::uint8_t> f) {
  if (f.size() <= 12) return std::nullopt;
  for (std::size_t i = 0; i + 12 <= f.size(); ++i) {
    if (f[i] != 0x02 || f[i + 1] != 0x0C) continue;
    const std::uint16_t length = le16(f, i + 2);
    if (length < 12) continue;
    const std::uint32_t method = le32(f, i + 4);
    const std::uint32_t level = le32(f, i + 8);
    if (method != 0 && method != 1 && method != 2 && method != 8 && method != 0x10) continue;
    if (level >= 5) continue;
    if (method == 0) return ServerSecurityData{method, level, {}, {}};
    if (i + 20 > f.size()) return std::nullopt;
    const std::uint32_t random_len = le32(f, i + 12);
    const std::uint32_t cert_len = le32(f, i + 16);
    if (random_len != 32 || std::uint64_t(length) != std::uint64_t(cert_len) + 52) continue;
    if (i + 52 + std::size_t(cert_len) > f.size()) return std::nullopt;
    ServerSecurityData d{method, level, {}, {}};
    std::copy_n(f.begin() + i + 20, 32, d.server_random.begin());
    d.certificate.assign(f.begin() + i + 52, f.begin() + i + 52 + cert_len);
    return d;
  }
  return std::nullopt;
}

namespace {
// One DER element: tag and content bounds. Long-form lengths of up to 127 bytes.
bool der_element(std::span<const std::uint8_t> b, std::size_t& pos, std::uint8_t tag,
                 std::span<const std::uint8_t>& content) {
  if (pos + 2 > b.size() || b[pos] != tag) return false;
  std::size_t p = pos + 1;
  std::size_t len = b[p++];
  if (len & 0x80) {
    const std::size_t n = len & 0x7F;
    if (n == 0 || p + n > b.size()) return false;
    len = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (len > (SIZE_MAX >> 8)) return false;
      len = (len << 8) | b[p++];
    }
  }
  if (len > b.size() - p) return false;
  content = b.subspan(p, len);
  pos = p + len;
  return true;
}
}  // namespace

std::optional<ServerRsaKey> parse_rsa_public_key_der(std::span<const std::uint8_t> der) {
  std::size_t pos = 0;
  std::span<const std::uint8_t> seq, n, e;
  if (!der_element(der, pos, 0x30, seq)) return std::nullopt;
  std::size_t p = 0;
  if (!der_element(seq, p, 0x02, n) || !der_element(seq, p, 0x02, e)) return std::nullopt;
  std::size_t skip = 0;
  while (skip < n.size() && n[skip] == 0) ++skip;
  if (skip == n.size()) skip = 0;
  ServerRsaKey key;
  key.modulus.assign(n.begin() + skip, n.end());
  key.exponent.assign(e.begin(), e.end());
  return key;
}

KeyOrError parse_server_certificate(std::span<const std::uint8_t> c) {
  if (c.size() < 4) return key_error("certificado vazio");
  const std::uint32_t version = le32(c, 0) & 0x7FFFFFFF;
  if (version == 1) {
    if (c.size() < 16) return key_error("certificado proprietário truncado");
    if (c.size() < 20 || le32(c, 16) != 0x31415352)
      return key_error("chave RSA do servidor em formato desconhecido");
    if (c.size() < 36) return key_error("chave truncada");
    const std::uint32_t keylen = le32(c, 20);
    const std::uint32_t bitlen = le32(c, 24);
    const std::uint32_t exponent = le32(c, 32);
    if (c.size() - 36 < keylen) return key_error("módulo truncado");
    const std::size_t take = std::min<std::size_t>(keylen, bitlen / 8);
    ServerRsaKey key;
    key.modulus.assign(c.begin() + 36, c.begin() + 36 + take);
    for (int shift = 24; shift >= 0; shift -= 8)
      key.exponent.push_back(static_cast<std::uint8_t>(exponent >> shift));
    return {std::move(key), {}};
  }
  if (version == 2) {
    if (c.size() < 8) return key_error("cadeia X.509 truncada");
    const std::uint32_t count = le32(c, 4);
    std::size_t pos = 8;
    std::span<const std::uint8_t> last;
    for (std::uint32_t k = 0; k < count; ++k) {
      if (c.size() - pos < 4) return key_error("cadeia X.509 truncada");
      const std::uint32_t len = le32(c, pos);
      pos += 4;
      if (c.size() - pos < len) return key_error("cadeia X.509 truncada");
      last = c.subspan(pos, len);
      pos += len;
    }
    if (count == 0) return key_error("cadeia X.509 vazia");
    const unsigned char* p = last.data();
    std::unique_ptr<X509, decltype(&X509_free)> x509(
        d2i_X509(nullptr, &p, static_cast<long>(last.size())), X509_free);
    if (!x509) {
      char reason[256];
      ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
      return {std::nullopt, tr("certificado X.509 inválido: {}", std::string_view(reason))};
    }
    const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(x509.get());
    if (!bits) return key_error("chave RSA do certificado inválida");
    auto key = parse_rsa_public_key_der(
        std::span<const std::uint8_t>(ASN1_STRING_get0_data(bits), ASN1_STRING_length(bits)));
    if (!key) return key_error("chave RSA do certificado inválida");
    std::reverse(key->modulus.begin(), key->modulus.end());
    return {std::move(*key), {}};
  }
  return {std::nullopt, tr("versão de certificado do servidor desconhecida ({})", version)};
}

}  // namespace pallwyn::rdp::wire
