#pragma once
// The rule for a new master password.
#include <cstddef>
#include <string_view>

#include "lib/error.hpp"

namespace pallwyn::vault {

inline constexpr std::size_t kMinMasterPasswordChars = 8;

// At least 8 characters, counted as Unicode scalar values (not bytes, not UTF-16 units).
VoidResult check_master_password(std::string_view password);

}  // namespace pallwyn::vault
