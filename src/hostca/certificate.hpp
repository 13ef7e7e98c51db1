#pragma once
// OpenSSH certificates (the "-cert-v01@openssh.com" key types): parsing of the blob and the
// checks a client makes on a host certificate before it trusts it without asking.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ssh/wire.hpp"

namespace pallwyn::hostca {

using ssh::Bytes;
using ssh::ByteView;

inline constexpr std::uint32_t kUserCert = 1;
inline constexpr std::uint32_t kHostCert = 2;

struct Certificate {
  std::string cert_type;  // e.g. "ssh-ed25519-cert-v01@openssh.com"
  std::string key_type;   // the certified key's type, e.g. "ssh-ed25519"
  Bytes certified_key;    // the certified key as a plain public-key blob
  std::uint64_t serial = 0;
  std::uint32_t type = 0;  // kUserCert or kHostCert
  std::string key_id;
  std::vector<std::string> principals;
  std::uint64_t valid_after = 0;
  std::uint64_t valid_before = 0;
  std::vector<std::pair<std::string, Bytes>> critical_options;
  std::vector<std::pair<std::string, Bytes>> extensions;
  Bytes signature_key;  // the signing CA's public-key blob
  std::string signature_algorithm;
  Bytes signature;    // the signature's own blob (without the algorithm name)
  Bytes signed_part;  // every byte before the signature field
};

// Parses a certificate blob; the error is an English description of what is wrong.
std::expected<Certificate, std::string> parse_certificate(ByteView blob);

// Verifies `signature` (an SSH signature: algorithm name and blob) over `data` with the
// public key `key_blob`. Error: an English reason.
std::expected<void, std::string> verify_ssh_signature(ByteView key_blob,
                                                      std::string_view signature_algorithm,
                                                      ByteView signature, ByteView data);

// The type of a plain public-key blob, checked to be one we can verify with; error otherwise.
std::expected<std::string, std::string> plain_key_type(ByteView key_blob);

// The checks of a host certificate for `host` at Unix time `now`, against the SHA-256
// digests of the CA keys that apply to that host. Error: the reason, in the user's language.
std::expected<void, std::string> check_host_certificate(const Certificate& cert,
                                                        std::string_view host, std::uint64_t now,
                                                        std::span<const Bytes> ca_digests);

// ASCII-only case-insensitive equality (other bytes must match exactly).
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace pallwyn::hostca
