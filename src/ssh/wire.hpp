#pragma once
// The SSH wire encoding (RFC 4251 §5) as far as keys, certificates and the agent protocol
// need it, plus the base64 and fingerprint forms in which keys are shown.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/base64.hpp"

namespace pallwyn::ssh {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_text(ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Reads fields front to back; every read fails (nullopt) instead of running past the end.
class WireReader {
 public:
  explicit WireReader(ByteView data) : data_(data) {}

  std::optional<std::uint8_t> byte();
  std::optional<std::uint32_t> u32();
  std::optional<std::uint64_t> u64();
  std::optional<ByteView> string();
  std::optional<std::string_view> text() {
    auto s = string();
    if (!s) return std::nullopt;
    return as_text(*s);
  }
  std::optional<ByteView> raw(std::size_t n);

  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }

 private:
  ByteView data_;
  std::size_t pos_ = 0;
};

class WireWriter {
 public:
  WireWriter& byte(std::uint8_t b);
  WireWriter& u32(std::uint32_t v);
  WireWriter& u64(std::uint64_t v);
  WireWriter& string(ByteView s);
  WireWriter& string(std::string_view s) { return string(as_bytes(s)); }
  WireWriter& raw(ByteView s);
  // An unsigned big-endian magnitude as an mpint (leading zeros dropped, sign byte added).
  WireWriter& mpint_unsigned(ByteView magnitude);

  const Bytes& bytes() const { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

// "SHA256:" and the unpadded base64 of the digest of `blob`.
std::string sha256_fingerprint(ByteView blob);
Bytes sha256(ByteView data);

// One line "type base64 [comment]" split into its parts; nullopt when it is not that shape.
struct PublicKeyLine {
  std::string type;
  Bytes blob;
  std::string comment;
};
std::optional<PublicKeyLine> split_public_key_line(std::string_view line);

// The key type named at the front of a key blob, or nullopt.
std::optional<std::string> blob_key_type(ByteView blob);

// Whether a key blob names an OpenSSH certificate type ("...-cert-v01@openssh.com").
bool is_cert_algorithm(ByteView blob);

// Byte-wise comparison that takes the same time whatever the contents.
bool constant_time_equal(ByteView a, ByteView b);

}  // namespace pallwyn::ssh
