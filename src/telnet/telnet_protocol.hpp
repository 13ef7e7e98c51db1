#pragma once
// The client side of Telnet option negotiation and data framing. Answers the server from a
// fixed table and never starts a negotiation itself. Pure state machine: no I/O.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace pallwyn::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kOptBinary = 0;
inline constexpr std::uint8_t kOptEcho = 1;
inline constexpr std::uint8_t kOptSga = 3;
inline constexpr std::uint8_t kOptTerminalType = 24;
inline constexpr std::uint8_t kOptNaws = 31;
inline constexpr std::size_t kMaxSubnegotiation = 4096;

// IAC SB NAWS width height IAC SE, both big-endian, any size byte equal to 255 doubled.
std::vector<std::uint8_t> build_naws(std::uint16_t width, std::uint16_t height);

class TelnetProtocol {
 public:
  TelnetProtocol(std::uint32_t cols, std::uint32_t rows);

  // Feeds bytes from the server; appends what the terminal shows to `data` and what must go
  // back to the server to `replies`. State carries over between calls.
  void receive(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data,
               std::vector<std::uint8_t>& replies);

  // The bytes to send for user input: a lone CR becomes CR LF unless we agreed to BINARY,
  // and 255 is doubled.
  std::vector<std::uint8_t> encode_input(std::span<const std::uint8_t> input) const;

  // Stores the new size; returns the NAWS update to send, empty while NAWS is not agreed.
  std::vector<std::uint8_t> resize(std::uint32_t cols, std::uint32_t rows);

  bool local_option(std::uint8_t opt) const { return local_[opt]; }
  bool remote_option(std::uint8_t opt) const { return remote_[opt]; }

 private:
  enum class State { Data, AfterCr, AfterIac, AfterVerb, InSub, InSubIac };

  void negotiate(std::uint8_t verb, std::uint8_t opt, std::vector<std::uint8_t>& replies);
  void end_subnegotiation(std::vector<std::uint8_t>& replies);

  std::uint16_t width_;
  std::uint16_t height_;
  std::array<bool, 256> local_{};
  std::array<bool, 256> remote_{};
  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::vector<std::uint8_t> sub_;
};

}  // namespace pallwyn::telnet
