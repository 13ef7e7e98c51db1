#pragma once
// Ed25519 public keys and signature checks (OpenSSL).
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace pallwyn::updater {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

class PublicKey {
 public:
  // The standard base64 of the 32 key bytes, or a PEM "PUBLIC KEY" block of an Ed25519 key.
  // White space around the text is ignored.
  static Result<PublicKey> parse(std::string_view text);

  // True only for a signature that this key made over exactly `message`.
  bool verifies(std::span<const std::uint8_t> message,
                std::span<const std::uint8_t> signature) const;

 private:
  explicit PublicKey(PkeyPtr key) : key_(std::move(key)) {}
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace pallwyn::updater
