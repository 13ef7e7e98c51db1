#include "text/base64.hpp"

#include <array>

namespace pallwyn {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return t;
}
constexpr auto kTable = make_table();

// Appends the characters of `bytes` to `out`: sized once, then written in place.
void encode_into(std::string& out, std::span<const std::uint8_t> bytes, bool pad) {
  const std::size_t whole = bytes.size() / 3;
  const std::size_t rest = bytes.size() - whole * 3;
  const std::size_t tail = rest == 0 ? 0 : pad ? 4 : rest + 1;
  const std::size_t at = out.size();
  out.resize(at + whole * 4 + tail);
  char* o = out.data() + at;
  const std::uint8_t* in = bytes.data();
  for (std::size_t k = 0; k < whole; ++k, in += 3, o += 4) {
    const std::uint32_t v =
        (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | std::uint32_t{in[2]};
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  if (rest == 0) return;
  const std::uint32_t v =
      (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
  o[0] = kAlphabet[(v >> 18) & 63];
  o[1] = kAlphabet[(v >> 12) & 63];
  if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
  if (pad) {
    if (rest == 1) o[2] = '=';
    o[3] = '=';
  }
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  encode_into(out, bytes, true);
  return out;
}

void base64_append(std::string& out, std::span<const std::uint8_t> bytes) {
  encode_into(out, bytes, true);
}

std::string base64_encode_unpadded(std::span<const std::uint8_t> bytes) {
  std::string out;
  encode_into(out, bytes, false);
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_chars = text.size() - pad;

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_chars; ++i) {
    const std::uint8_t v = kTable[static_cast<unsigned char>(text[i])];
    if (v == kInvalid) return std::nullopt;  // "=" inside the text lands here too
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // What is left over are the unused low bits of the last character: they must be zero.
  if (acc != 0) return std::nullopt;
  return out;
}

}  // namespace pallwyn
