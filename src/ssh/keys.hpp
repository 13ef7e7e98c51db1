#pragma once
// Public keys in their wire form: the key types we can verify with, SSH signatures, and the
// OpenSSH certificates (the "-cert-v01@openssh.com" key types). Parsing and signature checks
// only; whether a certificate is trusted is the caller's policy.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.hpp"
#include "ssh/wire.hpp"

namespace pallwyn::ssh {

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
Result<Certificate> parse_certificate(ByteView blob);

// Verifies `signature` (an SSH signature: algorithm name and blob) over `data` with the
// public key `key_blob`. Error: an English reason.
VoidResult verify_ssh_signature(ByteView key_blob, std::string_view signature_algorithm,
                                ByteView signature, ByteView data);

// The type of a plain public-key blob, checked to be one we can verify with; error otherwise.
Result<std::string> plain_key_type(ByteView key_blob);

}  // namespace pallwyn::ssh
