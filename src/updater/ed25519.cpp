#include "updater/ed25519.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <array>
#include <string>

#include "i18n/translate.hpp"
#include "text/base64.hpp"
#include "text/text.hpp"

namespace pallwyn::updater {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

AppError bad_key() { return AppError::msg(tr("chave pública de atualização inválida")); }

}  // namespace

Result<PublicKey> PublicKey::parse(std::string_view text) {
  text = trim_ascii_space(text);
  if (text.empty())
    return fail(AppError::msg(tr("nenhuma chave pública de atualização configurada")));
  if (text.starts_with("-----BEGIN")) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) return fail(bad_key());
    PkeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return fail(bad_key());
    return PublicKey(std::move(key));
  }
  const auto raw = base64_decode(text);
  if (!raw || raw->size() != kKeySize) return fail(bad_key());
  PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()));
  if (!key) return fail(bad_key());
  return PublicKey(std::move(key));
}

bool PublicKey::verifies(std::span<const std::uint8_t> message,
                         std::span<const std::uint8_t> signature) const {
  if (!key_ || signature.size() != kSignatureSize) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx) return false;
  // Ed25519 takes no digest and verifies in one pass.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

}  // namespace pallwyn::updater
