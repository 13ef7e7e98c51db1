#pragma once
// PuTTY private key files (formats 2 and 3), read here and handed on to the SSH library as an
// unencrypted OpenSSH private key that lives only in memory.
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "lib/wiping.hpp"

namespace pallwyn::ssh {

// Whether the text starts like a PuTTY key file of any version.
bool looks_like_ppk(std::string_view text);

// The key as an unencrypted "OPENSSH PRIVATE KEY" text. The passphrase is needed for encrypted
// files only; a wrong one, or an altered file, fails the MAC check. Errors are English texts.
Result<SecretText> ppk_to_openssh(std::string_view text,
                                  std::optional<std::string_view> passphrase);

}  // namespace pallwyn::ssh
