#pragma once
// The checks a client makes on an OpenSSH host certificate before it trusts it without asking.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "ssh/keys.hpp"

namespace pallwyn::hostca {

// The checks of a host certificate for `host` at Unix time `now`, against the SHA-256
// digests of the CA keys that apply to that host. Error: the reason, in the user's language.
VoidResult check_host_certificate(const ssh::Certificate& cert, std::string_view host,
                                  std::uint64_t now, std::span<const ssh::Bytes> ca_digests);

// ASCII-only case-insensitive equality (other bytes must match exactly).
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace pallwyn::hostca
