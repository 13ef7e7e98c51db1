#pragma once
// Key material that wipes itself, and wiping of secret text before its memory is freed.
#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pallwyn::vault {

inline constexpr std::size_t kKeyBytes = 32;

class VaultKey {
 public:
  VaultKey() = default;
  VaultKey(const VaultKey&) = default;
  VaultKey& operator=(const VaultKey&) = default;
  ~VaultKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

  std::span<std::uint8_t, kKeyBytes> bytes() { return bytes_; }
  std::span<const std::uint8_t, kKeyBytes> bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, kKeyBytes> bytes_{};
};

// Overwrites the whole buffer (capacity included), then empties it.
inline void wipe(std::string& s) {
  s.resize(s.capacity());
  OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}
inline void wipe(std::vector<std::uint8_t>& v) {
  OPENSSL_cleanse(v.data(), v.size());
  v.clear();
}

// A string that is wiped when it goes out of scope (plaintext payloads, passwords read in).
class WipedString {
 public:
  WipedString() = default;
  explicit WipedString(std::string s) : s_(std::move(s)) {}
  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;
  ~WipedString() { wipe(s_); }
  std::string& str() { return s_; }
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

}  // namespace pallwyn::vault
