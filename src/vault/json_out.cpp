#include "vault/json_out.hpp"

#include "text/text.hpp"

namespace pallwyn::vault {

void CompactJsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_) out_ += ',';
  first_ = false;
}

void CompactJsonWriter::open(char c) {
  separate();
  out_ += c;
  first_ = true;
}

void CompactJsonWriter::close(char c) {
  out_ += c;
  first_ = false;
  maybe_drain();
}

void CompactJsonWriter::key(std::string_view k) {
  separate();
  quoted(k);
  out_ += ':';
  after_key_ = true;
}

void CompactJsonWriter::string(std::string_view s) {
  separate();
  quoted(s);
  maybe_drain();
}

void CompactJsonWriter::number(std::uint64_t v) {
  separate();
  out_ += number_to_text(v);
}

void CompactJsonWriter::boolean(bool v) {
  separate();
  out_ += v ? "true" : "false";
}

void CompactJsonWriter::null() {
  separate();
  out_ += "null";
}

void CompactJsonWriter::quoted(std::string_view s) {
  if (!is_valid_utf8(s)) ok_ = false;
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Characters that need no escape go out as one run.
    std::size_t run = i;
    while (run < s.size()) {
      const auto u = static_cast<unsigned char>(s[run]);
      if (u < 0x20 || u == '"' || u == '\\') break;
      ++run;
    }
    out_.append(s.data() + i, run - i);
    if (run == s.size()) break;
    i = run + 1;
    const char ch = s[run];
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        if (c < 0x20) {
          out_ += "\\u00";
          out_ += kHex[c >> 4];
          out_ += kHex[c & 15];
        } else {
          out_ += ch;
        }
    }
  }
  out_ += '"';
}

}  // namespace pallwyn::vault
