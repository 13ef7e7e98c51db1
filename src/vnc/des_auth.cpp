#include "vnc/des_auth.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace pallwyn::vnc {

namespace {

std::uint8_t reverse_bits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    r = static_cast<std::uint8_t>((r << 1) | ((b >> i) & 1));
  }
  return r;
}

std::string openssl_text(const char* what) {
  std::string text = what;
  if (const unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return text;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct CipherFree {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};

}  // namespace

std::array<std::uint8_t, 8> vnc_des_key(std::string_view password) {
  std::array<std::uint8_t, 8> key{};
  for (std::size_t i = 0; i < key.size() && i < password.size(); ++i) {
    key[i] = reverse_bits(static_cast<std::uint8_t>(password[i]));
  }
  return key;
}

Result<std::array<std::uint8_t, 8>> des_encrypt_block(const std::array<std::uint8_t, 8>& key,
                                                      std::span<const std::uint8_t, 8> block) {
  // Single DES lives in OpenSSL 3's legacy provider, which need not be installed or loaded.
  // Triple DES with three equal keys is the same cipher (E(K, D(K, E(K, x))) = E(K, x)) and is
  // in the default provider.
  std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
      EVP_CIPHER_fetch(nullptr, "DES-EDE3-ECB", nullptr));
  if (!cipher) return fail(AppError::msg(openssl_text("DES-EDE3-ECB is not available")));
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail(AppError::msg(openssl_text("EVP_CIPHER_CTX_new")));
  std::array<std::uint8_t, 24> triple{};
  for (std::size_t i = 0; i < triple.size(); ++i) triple[i] = key[i % 8];
  const bool keyed =
      EVP_EncryptInit_ex2(ctx.get(), cipher.get(), triple.data(), nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
  OPENSSL_cleanse(triple.data(), triple.size());
  if (!keyed) return fail(AppError::msg(openssl_text("DES key setup failed")));
  std::array<std::uint8_t, 8> out{};
  int len = 0;
  if (EVP_EncryptUpdate(ctx.get(), out.data(), &len, block.data(), 8) != 1 || len != 8) {
    return fail(AppError::msg(openssl_text("DES encryption failed")));
  }
  return out;
}

Result<std::array<std::uint8_t, 16>> vnc_auth_response(
    std::string_view password, std::span<const std::uint8_t, 16> challenge) {
  const auto key = vnc_des_key(password);
  std::array<std::uint8_t, 16> out{};
  for (std::size_t half = 0; half < 2; ++half) {
    auto block = des_encrypt_block(key, challenge.subspan(half * 8).first<8>());
    if (!block) return fail(block.error());
    std::copy(block->begin(), block->end(), out.begin() + static_cast<std::ptrdiff_t>(half * 8));
  }
  return out;
}

}  // namespace pallwyn::vnc
