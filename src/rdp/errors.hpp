#pragma once
// Texts for failed RDP connections, and the fingerprints shown in trust prompts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "lib/error.hpp"

namespace pallwyn::rdp {

// A connection failure as FreeRDP reports it, with what the session saw on the wire.
struct RdpConnectError {
  std::uint32_t code = 0;  // freerdp_get_last_error
  std::string text;        // FreeRDP's description of `code` (and any detail)
  // The failureCode of an RDP Negotiation Failure in the server's Connection Confirm.
  std::optional<std::uint32_t> negotiation_failure;
  // The attempt broke off in CredSSP: a server that refuses the credentials may only close the
  // connection, which FreeRDP reports as a transport failure.
  bool credssp_failed = false;
};

// The user-facing text for a failed connection attempt.
std::string explain_rdp_connect_error(const RdpConnectError& err);

// What the page decides on: AuthRefused where the server refused the credentials.
ErrorKind rdp_connect_error_kind(const RdpConnectError& err);

// "this server only accepts the old RDP security (no TLS) ..."
std::string rdp_legacy_only_message();

// The user's answer about a certificate or server key: a prompt that ran out of time is told
// from a refusal.
enum class TrustAnswer { Accepted, Refused, Unanswered };

// "SHA256:" and the unpadded standard base64 of the SHA-256 digest of the certificate's DER.
std::string certificate_fingerprint(std::span<const std::uint8_t> der);
// The same form over a Standard RDP Security server key's modulus (least significant byte
// first, as the server sends it).
std::string legacy_key_fingerprint(std::span<const std::uint8_t> modulus);

}  // namespace pallwyn::rdp
