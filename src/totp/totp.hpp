#pragma once
// Authenticator keys (bare base32 or otpauth://totp/ addresses) and their time-based codes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::totp {

enum class TotpAlgorithm { Sha1, Sha256, Sha512 };

struct TotpParams {
  std::vector<std::uint8_t> secret;  // never empty
  std::optional<std::string> issuer;
  std::uint64_t period = 30;  // 1..300
  std::uint32_t digits = 6;   // 6..8
  TotpAlgorithm algorithm = TotpAlgorithm::Sha1;

  TotpParams() = default;
  TotpParams(const TotpParams&) = default;
  TotpParams(TotpParams&&) = default;
  TotpParams& operator=(const TotpParams&) = default;
  TotpParams& operator=(TotpParams&&) = default;
  ~TotpParams();
};

struct TotpCode {
  std::string code;             // zero-padded to `digits`
  std::uint64_t remaining = 0;  // 1..period
  std::uint64_t period = 0;
};

// Msg with the invalid-key or the TOTP-only text (translated).
Result<TotpParams> parse_totp(std::string_view key);

// The code at `unix_seconds`; the plain form reads the system clock (0 before 1970).
TotpCode totp_code_at(const TotpParams& params, std::uint64_t unix_seconds);
TotpCode totp_code(const TotpParams& params);

// {"code", "remaining", "period"} in that order.
Json totp_code_json(const TotpCode& code);

}  // namespace pallwyn::totp
