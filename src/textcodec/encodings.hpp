#pragma once
// The Encoding Standard's encodings: label lookup, decoders and encoders. Decoding does no
// byte-order-mark handling and replaces malformed input with U+FFFD; encoding reports the
// first character the encoding cannot hold.
#include <expected>
#include <string>
#include <string_view>

#include "textcodec/codec.hpp"

namespace pallwyn::textcodec {

enum class EncodingKind {
  Utf8,
  Utf16Le,
  Utf16Be,
  SingleByte,
  Gbk,
  Gb18030,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  Replacement,
  XUserDefined,
};

struct Encoding {
  std::string_view name;
  EncodingKind kind;
  const char16_t* single_byte = nullptr;  // SingleByte: code points of bytes 0x80..0xFF
};

// The standard's "get an encoding": ASCII whitespace trimmed, ASCII case ignored.
const Encoding* find_encoding(std::string_view label);

std::string decode_bytes(const Encoding& encoding, std::string_view bytes);

struct Unencodable {
  char32_t ch;
};
// `text` is UTF-8; malformed sequences in it are read as U+FFFD. UTF-16LE, UTF-16BE and
// replacement encode as UTF-8, as the standard says.
std::expected<std::string, Unencodable> encode_text(const Encoding& encoding,
                                                    std::string_view text);

}  // namespace pallwyn::textcodec
