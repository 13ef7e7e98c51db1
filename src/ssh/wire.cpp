#include "ssh/wire.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "text/text.hpp"

namespace pallwyn::ssh {

std::optional<std::uint8_t> WireReader::byte() {
  if (remaining() < 1) return std::nullopt;
  return data_[pos_++];
}

std::optional<std::uint32_t> WireReader::u32() {
  if (remaining() < 4) return std::nullopt;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | data_[pos_++];
  return v;
}

std::optional<std::uint64_t> WireReader::u64() {
  if (remaining() < 8) return std::nullopt;
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | data_[pos_++];
  return v;
}

std::optional<ByteView> WireReader::string() {
  const auto start = pos_;
  auto len = u32();
  if (!len || remaining() < *len) {
    pos_ = start;
    return std::nullopt;
  }
  ByteView s = data_.subspan(pos_, *len);
  pos_ += *len;
  return s;
}

std::optional<ByteView> WireReader::raw(std::size_t n) {
  if (remaining() < n) return std::nullopt;
  ByteView s = data_.subspan(pos_, n);
  pos_ += n;
  return s;
}

WireWriter& WireWriter::byte(std::uint8_t b) {
  out_.push_back(b);
  return *this;
}

WireWriter& WireWriter::u32(std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out_.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

WireWriter& WireWriter::u64(std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8)
    out_.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

WireWriter& WireWriter::string(ByteView s) {
  u32(static_cast<std::uint32_t>(s.size()));
  return raw(s);
}

WireWriter& WireWriter::raw(ByteView s) {
  out_.insert(out_.end(), s.begin(), s.end());
  return *this;
}

WireWriter& WireWriter::mpint_unsigned(ByteView magnitude) {
  std::size_t skip = 0;
  while (skip < magnitude.size() && magnitude[skip] == 0) ++skip;
  ByteView m = magnitude.subspan(skip);
  const bool sign_pad = !m.empty() && (m[0] & 0x80);
  u32(static_cast<std::uint32_t>(m.size() + (sign_pad ? 1 : 0)));
  if (sign_pad) out_.push_back(0);
  return raw(m);
}

Bytes sha256(ByteView data) {
  Bytes digest(32);
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr);
  digest.resize(len);
  return digest;
}

std::string sha256_fingerprint(ByteView blob) {
  return "SHA256:" + base64_encode_unpadded(sha256(blob));
}

std::optional<PublicKeyLine> split_public_key_line(std::string_view line) {
  auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = 0;
  auto next_word = [&]() -> std::string_view {
    while (i < line.size() && is_space(line[i])) ++i;
    const auto start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    return line.substr(start, i - start);
  };
  const auto type = next_word();
  const auto b64 = next_word();
  if (type.empty() || b64.empty()) return std::nullopt;
  if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  auto blob = base64_decode(b64);
  if (!blob) return std::nullopt;
  PublicKeyLine out;
  out.type = std::string(type);
  out.blob = std::move(*blob);
  out.comment = std::string(trim_ascii_space(line.substr(i)));
  return out;
}

std::optional<std::string> blob_key_type(ByteView blob) {
  WireReader r(blob);
  auto t = r.text();
  if (!t) return std::nullopt;
  return std::string(*t);
}

bool is_cert_algorithm(ByteView blob) {
  static constexpr std::string_view kSuffix = "-cert-v01@openssh.com";
  WireReader r(blob);
  auto name = r.text();
  if (!name || name->size() < kSuffix.size() || !is_valid_utf8(*name)) return false;
  return name->ends_with(kSuffix);
}

bool constant_time_equal(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace pallwyn::ssh
