#pragma once
// VNC Authentication: the 16-byte challenge encrypted with DES under a key made from the
// password.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace pallwyn::vnc {

// The password's first 8 bytes (0 where it is shorter), each with its bit order reversed.
std::array<std::uint8_t, 8> vnc_des_key(std::string_view password);

// DES-ECB of `block` under `key`. Fails with OpenSSL's text.
Result<std::array<std::uint8_t, 8>> des_encrypt_block(const std::array<std::uint8_t, 8>& key,
                                                      std::span<const std::uint8_t, 8> block);

// The two challenge halves encrypted independently under vnc_des_key(password).
Result<std::array<std::uint8_t, 16>> vnc_auth_response(std::string_view password,
                                                       std::span<const std::uint8_t, 16> challenge);

}  // namespace pallwyn::vnc
