#pragma once
// The sealed envelope: Argon2id turns a password into a 32-byte key, AES-256-GCM seals a
// payload under it with a fresh nonce. Derivation and sealing are separate so a holder of
// the key can seal again without deriving.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "json/json.hpp"
#include "lib/error.hpp"
#include "vault/secure.hpp"

namespace pallwyn::vault {

inline constexpr std::uint32_t kNewMemoryCostKib = 65536;
inline constexpr std::uint32_t kNewTimeCost = 3;
inline constexpr std::uint32_t kNewParallelism = 1;
inline constexpr std::uint32_t kMaxMemoryCostKib = 1048576;
inline constexpr std::uint32_t kMaxTimeCost = 20;
inline constexpr std::uint32_t kMaxParallelism = 16;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::uint64_t kMaxPayloadBytes = std::uint64_t{1} << 36;

struct KdfParams {
  std::string alg;
  std::string salt;  // base64
  std::uint32_t m_cost = 0;
  std::uint32_t t_cost = 0;
  std::uint32_t p_cost = 0;
  bool operator==(const KdfParams&) const = default;
};

struct Sealed {
  KdfParams kdf;
  std::string cipher;
  std::string nonce;       // base64 of 12 bytes
  std::string ciphertext;  // base64 of the encrypted payload followed by the 16-byte tag
  bool operator==(const Sealed&) const = default;
};

// Argon2id, 64 MiB, 3 passes, 1 lane, 16 random salt bytes. Fails only when the system's
// random source does.
Result<KdfParams> new_kdf_params();

// Checks the parameters (name, limits, salt, Argon2id rules, in that order), then derives.
// Slow and memory-hungry by design: run it off the runtime's workers.
Result<VaultKey> derive_vault_key(const KdfParams& kdf, std::string_view password);

// The cipher's name in the file.
inline constexpr std::string_view kCipherName = "aes-256-gcm";

// AES-256-GCM over a payload given in pieces, each encrypted where it lies, under a fresh
// nonce: a large payload is sealed without a second copy of it.
class PayloadSealer {
 public:
  static Result<PayloadSealer> start(const VaultKey& key);
  PayloadSealer(PayloadSealer&& other) noexcept
      : ctx_(std::exchange(other.ctx_, nullptr)), nonce_(other.nonce_), sealed_(other.sealed_) {}
  PayloadSealer& operator=(PayloadSealer&&) = delete;
  ~PayloadSealer();

  std::span<const std::uint8_t, kNonceBytes> nonce() const { return nonce_; }
  VoidResult seal(std::span<std::uint8_t> piece);
  // The tag; nothing can be sealed after it.
  Result<std::array<std::uint8_t, kTagBytes>> finish();

 private:
  PayloadSealer() = default;
  void* ctx_ = nullptr;  // EVP_CIPHER_CTX
  std::array<std::uint8_t, kNonceBytes> nonce_{};
  std::uint64_t sealed_ = 0;
};

Result<Sealed> seal_payload(const VaultKey& key, const KdfParams& kdf,
                            std::span<const std::uint8_t> payload);
inline Result<Sealed> seal_payload(const VaultKey& key, const KdfParams& kdf,
                                   std::string_view payload) {
  return seal_payload(
      key, kdf, std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
}

// A wrong key and damaged data look the same: both give BadPassword. Ignores `sealed.kdf`.
Result<std::string> open_sealed(const VaultKey& key, const Sealed& sealed);

// JSON members in the order kdf, cipher, nonce, ciphertext (kdf: alg, salt, mCost, tCost, pCost).
Json kdf_params_to_json(const KdfParams& kdf);
Json sealed_to_json(const Sealed& sealed);

}  // namespace pallwyn::vault
