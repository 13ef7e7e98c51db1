#include "vault/envelope.hpp"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

#include "i18n/translate.hpp"
#include "text/base64.hpp"

namespace pallwyn::vault {
namespace {

constexpr std::string_view kAlg = "argon2id";
constexpr std::string_view kCipher = kCipherName;
constexpr std::size_t kSaltBytes = 16;
// EVP takes int lengths; larger payloads go through in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 30;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

AppError encrypt_failed() { return AppError::msg(tr("falha ao criptografar")); }

VoidResult random_bytes(std::span<std::uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    return fail(AppError::msg(tr("falha ao gerar bytes aleatórios")));
  }
  return {};
}

std::string argon2_failure_reason(int rc) {
  switch (rc) {
    case ARGON2_SALT_TOO_SHORT:
      return tr("salt curto demais (mínimo de {} bytes)", ARGON2_MIN_SALT_LENGTH);
    case ARGON2_MEMORY_ALLOCATION_ERROR:
      return tr("memória insuficiente");
    case ARGON2_THREAD_FAIL:
      return tr("não foi possível iniciar as threads");
    default:
      return argon2_error_message(rc);
  }
}

}  // namespace

Result<KdfParams> new_kdf_params() {
  std::uint8_t salt[kSaltBytes];
  if (auto r = random_bytes(salt); !r) return fail(r.error());
  return KdfParams{std::string(kAlg), base64_encode(salt), kNewMemoryCostKib, kNewTimeCost,
                   kNewParallelism};
}

Result<VaultKey> derive_vault_key(const KdfParams& kdf, std::string_view password) {
  if (kdf.alg != kAlg) return fail(AppError::msg(tr("KDF não suportada: {}", kdf.alg)));
  if (kdf.m_cost > kMaxMemoryCostKib || kdf.t_cost > kMaxTimeCost || kdf.p_cost > kMaxParallelism) {
    return fail(AppError::msg(tr("parâmetros de KDF fora dos limites")));
  }
  auto salt = base64_decode(kdf.salt);
  if (!salt) return fail(AppError::msg(tr("salt inválido")));

  const auto invalid = [](std::string reason) {
    return fail(AppError::msg(tr("parâmetros de KDF inválidos: {}", reason)));
  };
  if (kdf.m_cost < ARGON2_MIN_MEMORY || std::uint64_t{kdf.m_cost} < 8 * std::uint64_t{kdf.p_cost}) {
    return invalid(tr("custo de memória pequeno demais"));
  }
  if (kdf.t_cost < 1) return invalid(tr("custo de tempo pequeno demais"));
  if (kdf.p_cost < 1) return invalid(tr("paralelismo pequeno demais"));

  if (password.size() > ARGON2_MAX_PWD_LENGTH) {
    return fail(AppError::msg(
        tr("falha ao derivar chave: {}", argon2_failure_reason(ARGON2_PWD_TOO_LONG))));
  }

  VaultKey key;
  argon2_context ctx{};
  ctx.out = key.bytes().data();
  ctx.outlen = kKeyBytes;
  // The library leaves the password alone unless ARGON2_FLAG_CLEAR_PASSWORD is set.
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = salt->data();
  ctx.saltlen = static_cast<std::uint32_t>(salt->size());
  ctx.t_cost = kdf.t_cost;
  ctx.m_cost = kdf.m_cost;
  ctx.lanes = kdf.p_cost;
  ctx.threads = kdf.p_cost;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  if (const int rc = argon2_ctx(&ctx, Argon2_id); rc != ARGON2_OK) {
    return fail(AppError::msg(tr("falha ao derivar chave: {}", argon2_failure_reason(rc))));
  }
  return key;
}

Result<PayloadSealer> PayloadSealer::start(const VaultKey& key) {
  PayloadSealer sealer;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail(encrypt_failed());
  if (auto r = random_bytes(sealer.nonce_); !r) return fail(r.error());
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(),
                         sealer.nonce_.data()) != 1) {
    return fail(encrypt_failed());
  }
  sealer.ctx_ = ctx.release();
  return sealer;
}

PayloadSealer::~PayloadSealer() {
  // The context holds the key schedule; freeing it cleanses it.
  if (ctx_) EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(std::exchange(ctx_, nullptr)));
}

VoidResult PayloadSealer::seal(std::span<std::uint8_t> piece) {
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
  if (!ctx || piece.size() > kMaxPayloadBytes - sealed_) return fail(encrypt_failed());
  std::size_t done = 0;
  while (done < piece.size()) {
    const std::size_t n = std::min(kChunk, piece.size() - done);
    int written = 0;
    if (EVP_EncryptUpdate(ctx, piece.data() + done, &written, piece.data() + done,
                          static_cast<int>(n)) != 1 ||
        static_cast<std::size_t>(written) != n) {
      return fail(encrypt_failed());
    }
    done += n;
  }
  sealed_ += piece.size();
  return {};
}

Result<std::array<std::uint8_t, kTagBytes>> PayloadSealer::finish() {
  CipherCtx ctx(static_cast<EVP_CIPHER_CTX*>(std::exchange(ctx_, nullptr)));
  std::array<std::uint8_t, kTagBytes> tag{};
  std::uint8_t none[16];
  int tail = 0;
  if (!ctx || EVP_EncryptFinal_ex(ctx.get(), none, &tail) != 1 || tail != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          tag.data()) != 1) {
    return fail(encrypt_failed());
  }
  return tag;
}

Result<Sealed> seal_payload(const VaultKey& key, const KdfParams& kdf,
                            std::span<const std::uint8_t> payload) {
  if (payload.size() > kMaxPayloadBytes) return fail(encrypt_failed());
  auto sealer = PayloadSealer::start(key);
  if (!sealer) return fail(sealer.error());
  std::vector<std::uint8_t> out(payload.begin(), payload.end());
  if (auto sealed = sealer->seal(out); !sealed) {
    wipe(out);
    return fail(sealed.error());
  }
  auto tag = sealer->finish();
  if (!tag) {
    wipe(out);
    return fail(tag.error());
  }
  out.insert(out.end(), tag->begin(), tag->end());
  return Sealed{kdf, std::string(kCipher), base64_encode(sealer->nonce()), base64_encode(out)};
}

Result<std::string> open_sealed(const VaultKey& key, const Sealed& sealed) {
  if (sealed.cipher != kCipher) {
    return fail(AppError::msg(tr("cifra não suportada: {}", sealed.cipher)));
  }
  auto nonce = base64_decode(sealed.nonce);
  if (!nonce || nonce->size() != kNonceBytes) return fail(AppError::bad_password());
  auto data = base64_decode(sealed.ciphertext);
  if (!data || data->size() < kTagBytes) return fail(AppError::bad_password());
  const std::size_t body = data->size() - kTagBytes;
  if (body > kMaxPayloadBytes + kTagBytes) return fail(AppError::bad_password());

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(),
                         nonce->data()) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                          data->data() + body) != 1) {
    return fail(AppError::bad_password());
  }
  std::string plain(body, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(plain.data());
  std::size_t done = 0;
  while (done < body) {
    const std::size_t n = std::min(kChunk, body - done);
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), out + done, &written, data->data() + done,
                          static_cast<int>(n)) != 1) {
      wipe(plain);
      return fail(AppError::bad_password());
    }
    done += n;
  }
  int tail = 0;
  // The tag is checked here (in constant time); nothing decrypted is released before.
  if (EVP_DecryptFinal_ex(ctx.get(), out + done, &tail) != 1) {
    wipe(plain);
    return fail(AppError::bad_password());
  }
  return plain;
}

Json kdf_params_to_json(const KdfParams& kdf) {
  Json j = Json::object();
  j["alg"] = kdf.alg;
  j["salt"] = kdf.salt;
  j["mCost"] = kdf.m_cost;
  j["tCost"] = kdf.t_cost;
  j["pCost"] = kdf.p_cost;
  return j;
}

Json sealed_to_json(const Sealed& sealed) {
  Json j = Json::object();
  j["kdf"] = kdf_params_to_json(sealed.kdf);
  j["cipher"] = sealed.cipher;
  j["nonce"] = sealed.nonce;
  j["ciphertext"] = sealed.ciphertext;
  return j;
}

}  // namespace pallwyn::vault
