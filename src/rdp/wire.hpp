#pragma once
// The few RDP wire structures the relay reads on their way past: frame boundaries, the
// negotiation answer, and the Server Security Data of Standard RDP Security with the server's
// RSA key. FreeRDP does the protocol; these readers only observe it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pallwyn::rdp::wire {

// Length of the complete frame (TPKT or fast-path) at the start of `buf`; nullopt while
// incomplete. A header whose length is below its own size can never complete: `bad` is set.
std::optional<std::size_t> complete_frame_length(std::span<const std::uint8_t> buf, bool& bad);

struct Negotiation {
  enum class Kind { Response, Failure } kind = Kind::Response;
  std::uint32_t value = 0;  // selectedProtocol or failureCode
};
// The RDP Negotiation Response or Failure that closes an X.224 Connection Confirm.
std::optional<Negotiation> read_negotiation(std::span<const std::uint8_t> frame);

bool is_mcs_connect_response(std::span<const std::uint8_t> frame);

// An MCS Send Data Request or Indication inside a TPKT frame.
struct McsData {
  std::uint16_t initiator = 0;
  std::uint16_t channel = 0;
  std::size_t data_offset = 0;
};
std::optional<McsData> read_mcs_data(std::span<const std::uint8_t> frame);

inline constexpr std::uint16_t kSecExchangePkt = 0x0001;
inline constexpr std::uint16_t kSecInfoPkt = 0x0040;

inline constexpr std::uint32_t kMethodNone = 0;
inline constexpr std::uint32_t kMethodFips = 0x10;

struct ServerSecurityData {
  std::uint32_t method = 0;
  std::uint32_t level = 0;
  std::array<std::uint8_t, 32> server_random{};
  std::vector<std::uint8_t> certificate;
};
// Scans an MCS Connect Response for the Server Security Data block. Nothing when there is no
// usable block or the frame ends inside one.
std::optional<ServerSecurityData> find_server_security_data(std::span<const std::uint8_t> frame);

struct ServerRsaKey {
  std::vector<std::uint8_t> modulus;   // least significant byte first
  std::vector<std::uint8_t> exponent;  // big-endian
};
// The server's key from a proprietary certificate or the last certificate of an X.509 chain;
// the error is the user-facing text.
struct KeyOrError {
  std::optional<ServerRsaKey> key;
  std::string error;
};
KeyOrError parse_server_certificate(std::span<const std::uint8_t> cert);

// A DER SEQUENCE of two INTEGERs (modulus, exponent); leading zero bytes of the modulus are
// dropped (an all-zero modulus stays whole). Both big-endian.
std::optional<ServerRsaKey> parse_rsa_public_key_der(std::span<const std::uint8_t> der);

}  // namespace pallwyn::rdp::wire
