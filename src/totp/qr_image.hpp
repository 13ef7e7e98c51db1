#pragma once
// Authenticator keys read from a picture of their QR code.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "lib/error.hpp"
#include "totp/grey_image.hpp"

namespace pallwyn::totp {

// Files larger than this are not pictures anyone took of a QR code.
inline constexpr std::uint64_t kMaxImageFileBytes = 64ull << 20;

// The texts of the QR symbols found in the picture, in the reader's order; symbols whose data
// is not UTF-8 are left out.
std::vector<std::string> read_qr_texts(const GreyImage& image);

// The first symbol's text when parse_totp accepts it, exactly as decoded. Io when the file
// cannot be read; Msg for a picture that cannot be opened, one without a readable symbol, or
// the key reader's refusal.
Result<std::string> totp_from_qr_image(const std::filesystem::path& path,
                                       std::uint64_t max_pixels = kMaxImagePixels);

}  // namespace pallwyn::totp
