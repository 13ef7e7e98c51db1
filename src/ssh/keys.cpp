#include "ssh/keys.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <optional>

namespace pallwyn::ssh {
namespace {

constexpr std::string_view kCertSuffix = "-cert-v01@openssh.com";

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct EcdsaSigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// A non-negative mpint's magnitude without leading zero bytes; nullopt when negative or padded
// more than the sign requires.
std::optional<ByteView> mpint_magnitude(ByteView m) {
  if (m.empty()) return m;
  if (m[0] & 0x80) return std::nullopt;
  if (m[0] == 0) {
    if (m.size() == 1 || !(m[1] & 0x80)) return std::nullopt;
    return m.subspan(1);
  }
  return m;
}

Bn to_bn(ByteView magnitude) {
  return Bn(BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr));
}

struct EcCurve {
  std::string_view ssh_name;  // key type
  std::string_view curve;     // the curve field inside the blob
  const char* group;          // OpenSSL group name
  const EVP_MD* (*md)();
};
constexpr EcCurve kCurves[] = {
    {"ecdsa-sha2-nistp256", "nistp256", "prime256v1", &EVP_sha256},
    {"ecdsa-sha2-nistp384", "nistp384", "secp384r1", &EVP_sha384},
    {"ecdsa-sha2-nistp521", "nistp521", "secp521r1", &EVP_sha512},
};

const EcCurve* find_curve(std::string_view key_type) {
  for (const auto& c : kCurves) {
    if (c.ssh_name == key_type) return &c;
  }
  return nullptr;
}

Pkey pkey_from_params(const char* type, OSSL_PARAM_BLD* bld) {
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld));
  if (!params) return nullptr;
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) return nullptr;
  return Pkey(raw);
}

struct ParsedKey {
  std::string type;
  Pkey pkey;
  const EcCurve* curve = nullptr;
};

Result<ParsedKey> parse_public_key(ByteView blob) {
  WireReader r(blob);
  auto type = r.text();
  if (!type) return fail(AppError::msg("malformed public key"));
  ParsedKey out;
  out.type = std::string(*type);
  if (*type == "ssh-ed25519") {
    auto pk = r.string();
    if (!pk || pk->size() != 32 || !r.at_end())
      return fail(AppError::msg("malformed ssh-ed25519 key"));
    out.pkey = Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk->data(), pk->size()));
  } else if (*type == "ssh-rsa") {
    auto e = r.string();
    auto n = r.string();
    if (!e || !n || !r.at_end()) return fail(AppError::msg("malformed ssh-rsa key"));
    auto em = mpint_magnitude(*e);
    auto nm = mpint_magnitude(*n);
    if (!em || !nm || em->empty() || nm->empty())
      return fail(AppError::msg("malformed ssh-rsa key"));
    if (nm->size() * 8 < 1024) return fail(AppError::msg("RSA key too small"));
    Bn bn_e = to_bn(*em), bn_n = to_bn(*nm);
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bn_e || !bn_n || !bld ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get())) {
      return fail(AppError::msg("out of memory"));
    }
    out.pkey = pkey_from_params("RSA", bld.get());
  } else if (const EcCurve* curve = find_curve(*type)) {
    auto name = r.text();
    auto q = r.string();
    if (!name || !q || !r.at_end() || *name != curve->curve) {
      return fail(AppError::msg("malformed " + out.type + " key"));
    }
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld ||
        !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve->group, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, q->data(),
                                          q->size())) {
      return fail(AppError::msg("out of memory"));
    }
    out.pkey = pkey_from_params("EC", bld.get());
    out.curve = curve;
  } else {
    return fail(AppError::msg("unsupported key type " + out.type));
  }
  if (!out.pkey) return fail(AppError::msg("invalid " + out.type + " key"));
  return out;
}

bool digest_verify(EVP_PKEY* key, const EVP_MD* md, ByteView sig, ByteView data) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) <= 0) return false;
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), data.data(), data.size()) == 1;
}

// Reads a string that holds a run of strings (principals).
std::optional<std::vector<std::string>> read_string_list(ByteView packed) {
  WireReader r(packed);
  std::vector<std::string> out;
  while (!r.at_end()) {
    auto s = r.text();
    if (!s) return std::nullopt;
    out.emplace_back(*s);
  }
  return out;
}

// Reads a string that holds (name, data) pairs (critical options, extensions).
std::optional<std::vector<std::pair<std::string, Bytes>>> read_options(ByteView packed) {
  WireReader r(packed);
  std::vector<std::pair<std::string, Bytes>> out;
  while (!r.at_end()) {
    auto name = r.text();
    auto data = r.string();
    if (!name || !data) return std::nullopt;
    out.emplace_back(std::string(*name), Bytes(data->begin(), data->end()));
  }
  return out;
}

}  // namespace

Result<std::string> plain_key_type(ByteView key_blob) {
  auto key = parse_public_key(key_blob);
  if (!key) return fail(key.error());
  return key->type;
}

Result<Certificate> parse_certificate(ByteView blob) {
  WireReader r(blob);
  Certificate c;
  auto type = r.text();
  if (!type || !type->ends_with(kCertSuffix))
    return fail(AppError::msg("not an OpenSSH certificate"));
  c.cert_type = std::string(*type);
  c.key_type = std::string(type->substr(0, type->size() - kCertSuffix.size()));
  if (!r.string()) return fail(AppError::msg("truncated certificate"));  // nonce

  WireWriter key;
  key.string(c.key_type);
  const std::size_t key_fields_start = r.offset();
  if (c.key_type == "ssh-ed25519") {
    auto pk = r.string();
    if (!pk || pk->size() != 32) return fail(AppError::msg("malformed certified key"));
  } else if (c.key_type == "ssh-rsa") {
    if (!r.string() || !r.string()) return fail(AppError::msg("malformed certified key"));
  } else if (find_curve(c.key_type)) {
    if (!r.string() || !r.string()) return fail(AppError::msg("malformed certified key"));
  } else {
    return fail(AppError::msg("unsupported certificate type " + c.cert_type));
  }
  key.raw(blob.subspan(key_fields_start, r.offset() - key_fields_start));
  c.certified_key = key.take();

  auto serial = r.u64();
  auto cert_type = r.u32();
  auto key_id = r.text();
  auto principals = r.string();
  auto valid_after = r.u64();
  auto valid_before = r.u64();
  auto critical = r.string();
  auto extensions = r.string();
  auto reserved = r.string();
  auto signature_key = r.string();
  if (!serial || !cert_type || !key_id || !principals || !valid_after || !valid_before ||
      !critical || !extensions || !reserved || !signature_key) {
    return fail(AppError::msg("truncated certificate"));
  }
  const std::size_t signed_end = r.offset();
  auto signature = r.string();
  if (!signature || !r.at_end()) return fail(AppError::msg("malformed certificate signature"));

  c.serial = *serial;
  c.type = *cert_type;
  if (c.type != kUserCert && c.type != kHostCert)
    return fail(AppError::msg("unknown certificate type"));
  c.key_id = std::string(*key_id);
  auto names = read_string_list(*principals);
  auto crit = read_options(*critical);
  auto ext = read_options(*extensions);
  if (!names || !crit || !ext) return fail(AppError::msg("malformed certificate fields"));
  c.principals = std::move(*names);
  c.critical_options = std::move(*crit);
  c.extensions = std::move(*ext);
  c.valid_after = *valid_after;
  c.valid_before = *valid_before;
  c.signature_key.assign(signature_key->begin(), signature_key->end());

  WireReader sig(*signature);
  auto sig_alg = sig.text();
  auto sig_blob = sig.string();
  if (!sig_alg || !sig_blob || !sig.at_end())
    return fail(AppError::msg("malformed certificate signature"));
  c.signature_algorithm = std::string(*sig_alg);
  c.signature.assign(sig_blob->begin(), sig_blob->end());
  c.signed_part.assign(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(signed_end));
  return c;
}

VoidResult verify_ssh_signature(ByteView key_blob, std::string_view signature_algorithm,
                                ByteView signature, ByteView data) {
  auto key = parse_public_key(key_blob);
  if (!key) return fail(key.error());
  bool ok = false;
  if (key->type == "ssh-ed25519") {
    if (signature_algorithm != "ssh-ed25519" || signature.size() != 64) {
      return fail(AppError::msg("signature algorithm does not match the key"));
    }
    ok = digest_verify(key->pkey.get(), nullptr, signature, data);
  } else if (key->type == "ssh-rsa") {
    const EVP_MD* md = nullptr;
    if (signature_algorithm == "rsa-sha2-256")
      md = EVP_sha256();
    else if (signature_algorithm == "rsa-sha2-512")
      md = EVP_sha512();
    // SHA-1 signatures can be forged with chosen-prefix collisions; OpenSSH refuses them
    // on certificates as well.
    else if (signature_algorithm == "ssh-rsa")
      return fail(AppError::msg("SHA-1 RSA signatures (ssh-rsa) are not accepted"));
    else
      return fail(AppError::msg("signature algorithm does not match the key"));
    // A signature shorter than the modulus is left-padded, as RSA verification wants.
    const auto modulus_bytes = static_cast<std::size_t>(EVP_PKEY_get_size(key->pkey.get()));
    if (signature.size() > modulus_bytes)
      return fail(AppError::msg("invalid RSA signature length"));
    Bytes padded(modulus_bytes - signature.size(), 0);
    padded.insert(padded.end(), signature.begin(), signature.end());
    ok = digest_verify(key->pkey.get(), md, padded, data);
  } else if (key->curve) {
    if (signature_algorithm != key->type) {
      return fail(AppError::msg("signature algorithm does not match the key"));
    }
    WireReader r(signature);
    auto rr = r.string();
    auto ss = r.string();
    if (!rr || !ss || !r.at_end()) return fail(AppError::msg("malformed ECDSA signature"));
    auto rm = mpint_magnitude(*rr);
    auto sm = mpint_magnitude(*ss);
    if (!rm || !sm) return fail(AppError::msg("malformed ECDSA signature"));
    std::unique_ptr<ECDSA_SIG, EcdsaSigFree> es(ECDSA_SIG_new());
    Bn bn_r = to_bn(*rm), bn_s = to_bn(*sm);
    if (!es || !bn_r || !bn_s || !ECDSA_SIG_set0(es.get(), bn_r.get(), bn_s.get())) {
      return fail(AppError::msg("out of memory"));
    }
    bn_r.release();
    bn_s.release();
    unsigned char* der = nullptr;
    const int der_len = i2d_ECDSA_SIG(es.get(), &der);
    if (der_len <= 0) return fail(AppError::msg("malformed ECDSA signature"));
    Bytes der_sig(der, der + der_len);
    OPENSSL_free(der);
    ok = digest_verify(key->pkey.get(), key->curve->md(), der_sig, data);
  }
  if (!ok) return fail(AppError::msg("certificate validation failed"));
  return {};
}

}  // namespace pallwyn::ssh
