#pragma once
// A keyed fingerprint of a secret: a text can be searched for the secret without the secret
// being kept. The key is random for each process, so a print says nothing outside it.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace pallwyn {

struct SecretPrint {
  std::size_t length = 0;
  std::array<unsigned char, 32> mac{};
  bool operator==(const SecretPrint&) const = default;
};

SecretPrint secret_print(std::string_view secret);

// Replaces every occurrence in `text` of a secret printed in `prints` by "***". Empty secrets
// are never searched for.
void redact_printed(std::string& text, std::span<const SecretPrint> prints);

}  // namespace pallwyn
