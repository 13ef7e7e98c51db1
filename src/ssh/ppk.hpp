#pragma once
// PuTTY private key files (formats 2 and 3), read here and handed on to the SSH library as an
// unencrypted OpenSSH private key that lives only in memory.
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace pallwyn::ssh {

// A text that is overwritten before its memory is released.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string s) : s_(std::move(s)) {}
  SecretText(SecretText&& o) noexcept : s_(std::move(o.s_)) { o.s_.clear(); }
  SecretText& operator=(SecretText&& o) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText();

  const std::string& str() const { return s_; }
  std::string& str() { return s_; }

 private:
  std::string s_;
};

// Whether the text starts like a PuTTY key file of any version.
bool looks_like_ppk(std::string_view text);

// The key as an unencrypted "OPENSSH PRIVATE KEY" text. The passphrase is needed for encrypted
// files only; a wrong one, or an altered file, fails the MAC check. Errors are English texts.
Result<SecretText> ppk_to_openssh(std::string_view text,
                                  std::optional<std::string_view> passphrase);

}  // namespace pallwyn::ssh
