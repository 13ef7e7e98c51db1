#pragma once
// Decoders for authenticator keys: base32 as people type it, and the percent-encoding of
// otpauth address components.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pallwyn::totp {

// RFC 4648 alphabet, either case; "=", "-" and Unicode white space are skipped anywhere and
// padding is not checked; leftover bits are dropped. None when a character is outside the
// alphabet or no whole byte comes out.
std::optional<std::vector<std::uint8_t>> base32_decode(std::string_view text);

// "%XY" (hex, either case) becomes that byte, a malformed "%" stays, "+" becomes a space;
// the bytes are then read as UTF-8 with U+FFFD for each invalid sequence.
std::string percent_decode_query(std::string_view bytes);

}  // namespace pallwyn::totp
