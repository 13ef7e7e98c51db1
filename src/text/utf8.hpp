#pragma once
// The one UTF-8 decoder and encoder of the back end. A malformed sequence decodes the way the
// Encoding Standard's UTF-8 decoder does: each maximal subpart of it becomes one U+FFFD, and a
// byte that cannot continue the sequence starts the next one. `Utf8Cut::whole_sequence` is the
// older rule some protocol texts keep: one replacement for a lead byte and all it took.
#include <cstddef>
#include <string>
#include <string_view>

namespace pallwyn {

inline constexpr char32_t kReplacement = 0xFFFD;

// How a malformed sequence is cut into replacements.
enum class Utf8Cut {
  maximal_subpart,  // the Encoding Standard's rule
  whole_sequence,   // the lead byte and every continuation byte after it, up to its length
};

struct Utf8Char {
  char32_t code_point;  // U+FFFD when !valid
  std::size_t length;   // bytes read, at least 1
  bool valid;
};

namespace utf8_detail {

inline Utf8Char decode_whole_sequence_at(std::string_view bytes, std::size_t i) {
  const unsigned b0 = static_cast<unsigned char>(bytes[i]);
  std::size_t needed = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    needed = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    needed = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    needed = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1, false};
  }
  std::size_t n = 1;
  while (n < needed && i + n < bytes.size() &&
         (static_cast<unsigned char>(bytes[i + n]) & 0xC0) == 0x80) {
    cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + n]) & 0x3F);
    ++n;
  }
  if (n < needed || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {kReplacement, n, false};
  }
  return {cp, n, true};
}

}  // namespace utf8_detail

// The character that starts at bytes[i]; i must be inside `bytes`.
inline Utf8Char decode_utf8_at(std::string_view bytes, std::size_t i,
                               Utf8Cut cut = Utf8Cut::maximal_subpart) {
  const unsigned b0 = static_cast<unsigned char>(bytes[i]);
  if (b0 < 0x80) return {static_cast<char32_t>(b0), 1, true};
  if (cut == Utf8Cut::whole_sequence) return utf8_detail::decode_whole_sequence_at(bytes, i);
  int needed = 0;
  char32_t cp = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;  // no surrogates
    needed = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    needed = 3;
    cp = b0 & 0x07;
  } else {
    return {kReplacement, 1, false};
  }
  std::size_t n = 1;
  for (int k = 0; k < needed; ++k, ++n) {
    if (i + n >= bytes.size()) return {kReplacement, n, false};
    const unsigned b = static_cast<unsigned char>(bytes[i + n]);
    if (b < lower || b > upper) return {kReplacement, n, false};
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, n, true};
}

// The characters of `bytes` for a range-for, U+FFFD (valid == false) for each malformed piece.
class Utf8View {
 public:
  explicit Utf8View(std::string_view bytes, Utf8Cut cut = Utf8Cut::maximal_subpart)
      : bytes_(bytes), cut_(cut) {}

  class iterator {
   public:
    iterator(const Utf8View* view, std::size_t at) : view_(view), at_(at) { read(); }
    const Utf8Char& operator*() const { return current_; }
    iterator& operator++() {
      at_ += current_.length;
      read();
      return *this;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    void read() {
      if (at_ < view_->bytes_.size()) current_ = decode_utf8_at(view_->bytes_, at_, view_->cut_);
    }
    const Utf8View* view_;
    std::size_t at_;
    Utf8Char current_{0, 0, true};
  };

  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, bytes_.size()}; }

 private:
  std::string_view bytes_;
  Utf8Cut cut_;
};

// Calls sink(code_point) for each character of `bytes`, U+FFFD for each malformed sequence.
// Returns the number of replacements made.
template <class Sink>
std::size_t for_each_code_point(std::string_view bytes, Sink&& sink) {
  std::size_t errors = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = decode_utf8_at(bytes, i);
    if (!c.valid) ++errors;
    sink(c.code_point);
    i += c.length;
  }
  return errors;
}

inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Appends the character at bytes[at] to `out`, U+FFFD when it is malformed; returns how many
// bytes it took.
inline std::size_t append_char_lossy(std::string& out, std::string_view bytes, std::size_t at) {
  const Utf8Char c = decode_utf8_at(bytes, at);
  if (c.valid) {
    out.append(bytes.substr(at, c.length));
  } else {
    append_utf8(out, kReplacement);
  }
  return c.length;
}

inline std::string utf8_of(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

// Valid UTF-8 passes unchanged; each malformed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The same appended to `out`, with no text of its own in between.
void append_utf8_lossy(std::string& out, std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The code points of `bytes`, U+FFFD for each malformed sequence.
std::u32string decode_utf8(std::string_view bytes);

}  // namespace pallwyn
