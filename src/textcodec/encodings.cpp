#include "textcodec/encodings.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "text/utf8.hpp"
#include "textcodec/tables.hpp"

namespace pallwyn::textcodec {
namespace {

using K = EncodingKind;
namespace t = tables;

constexpr std::array kEncodings = {
    Encoding{"UTF-8", K::Utf8},
    Encoding{"IBM866", K::SingleByte, t::kIbm866},
    Encoding{"ISO-8859-2", K::SingleByte, t::kIso88592},
    Encoding{"ISO-8859-3", K::SingleByte, t::kIso88593},
    Encoding{"ISO-8859-4", K::SingleByte, t::kIso88594},
    Encoding{"ISO-8859-5", K::SingleByte, t::kIso88595},
    Encoding{"ISO-8859-6", K::SingleByte, t::kIso88596},
    Encoding{"ISO-8859-7", K::SingleByte, t::kIso88597},
    Encoding{"ISO-8859-8", K::SingleByte, t::kIso88598},
    Encoding{"ISO-8859-8-I", K::SingleByte, t::kIso88598},
    Encoding{"ISO-8859-10", K::SingleByte, t::kIso885910},
    Encoding{"ISO-8859-13", K::SingleByte, t::kIso885913},
    Encoding{"ISO-8859-14", K::SingleByte, t::kIso885914},
    Encoding{"ISO-8859-15", K::SingleByte, t::kIso885915},
    Encoding{"ISO-8859-16", K::SingleByte, t::kIso885916},
    Encoding{"KOI8-R", K::SingleByte, t::kKoi8R},
    Encoding{"KOI8-U", K::SingleByte, t::kKoi8U},
    Encoding{"macintosh", K::SingleByte, t::kMacintosh},
    Encoding{"windows-874", K::SingleByte, t::kWindows874},
    Encoding{"windows-1250", K::SingleByte, t::kWindows1250},
    Encoding{"windows-1251", K::SingleByte, t::kWindows1251},
    Encoding{"windows-1252", K::SingleByte, t::kWindows1252},
    Encoding{"windows-1253", K::SingleByte, t::kWindows1253},
    Encoding{"windows-1254", K::SingleByte, t::kWindows1254},
    Encoding{"windows-1255", K::SingleByte, t::kWindows1255},
    Encoding{"windows-1256", K::SingleByte, t::kWindows1256},
    Encoding{"windows-1257", K::SingleByte, t::kWindows1257},
    Encoding{"windows-1258", K::SingleByte, t::kWindows1258},
    Encoding{"x-mac-cyrillic", K::SingleByte, t::kXMacCyrillic},
    Encoding{"GBK", K::Gbk},
    Encoding{"gb18030", K::Gb18030},
    Encoding{"Big5", K::Big5},
    Encoding{"EUC-JP", K::EucJp},
    Encoding{"ISO-2022-JP", K::Iso2022Jp},
    Encoding{"Shift_JIS", K::ShiftJis},
    Encoding{"EUC-KR", K::EucKr},
    Encoding{"replacement", K::Replacement},
    Encoding{"UTF-16BE", K::Utf16Be},
    Encoding{"UTF-16LE", K::Utf16Le},
    Encoding{"x-user-defined", K::XUserDefined},
};

const Encoding* named(std::string_view name) {
  for (const auto& e : kEncodings) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

struct Label {
  std::string_view label;
  std::string_view encoding;
};

// The standard's label table, in its order.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"csibm866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"asmo-708", "ISO-8859-6"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso88598", "ISO-8859-8"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso885910", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"windows-1253", "windows-1253"},
    {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"windows-1255", "windows-1255"},
    {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"windows-1256", "windows-1256"},
    {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"windows-1257", "windows-1257"},
    {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"windows-1258", "windows-1258"},
    {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"cn-big5", "Big5"},
    {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"},
    {"csksc56011987", "EUC-KR"},
    {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"},
    {"hz-gb-2312", "replacement"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-kr", "replacement"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

constexpr bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equals_ascii_ci(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}

// ---- reverse indexes (code point → pointer) ----

// Sorted by code point; for each code point the pointer that the encoder wants.
class ReverseIndex {
 public:
  ReverseIndex() = default;
  // `prefer_last(cp)` picks the last pointer of that code point rather than the first.
  template <class Table, class Skip, class PreferLast>
  ReverseIndex(const Table* table, std::uint32_t size, Skip skip, PreferLast prefer_last) {
    entries_.reserve(size);
    for (std::uint32_t p = 0; p < size; ++p) {
      const char32_t cp = table[p];
      if (cp == 0 || skip(p)) continue;
      entries_.push_back({cp, p});
    }
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.cp < b.cp; });
    std::vector<Entry> unique;
    unique.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size();) {
      std::size_t j = i;
      while (j + 1 < entries_.size() && entries_[j + 1].cp == entries_[i].cp) ++j;
      unique.push_back(prefer_last(entries_[i].cp) ? entries_[j] : entries_[i]);
      i = j + 1;
    }
    entries_ = std::move(unique);
  }

  std::optional<std::uint32_t> find(char32_t cp) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), cp,
                               [](const Entry& e, char32_t c) { return e.cp < c; });
    if (it == entries_.end() || it->cp != cp) return std::nullopt;
    return it->pointer;
  }

 private:
  struct Entry {
    char32_t cp;
    std::uint32_t pointer;
  };
  std::vector<Entry> entries_;
};

constexpr auto kNoSkip = [](std::uint32_t) { return false; };
constexpr auto kFirst = [](char32_t) { return false; };

const ReverseIndex& single_byte_reverse(const char16_t* table) {
  // Built once, read-only afterwards.
  static const auto indexes = [] {
    std::vector<std::pair<const char16_t*, ReverseIndex>> all;
    for (const auto& e : kEncodings) {
      if (e.kind != K::SingleByte) continue;
      if (std::any_of(all.begin(), all.end(),
                      [&](const auto& p) { return p.first == e.single_byte; }))
        continue;
      all.emplace_back(e.single_byte, ReverseIndex(e.single_byte, 128, kNoSkip, kFirst));
    }
    return all;
  }();
  for (const auto& [t, index] : indexes) {
    if (t == table) return index;
  }
  static const ReverseIndex empty;
  return empty;
}

const ReverseIndex& jis0208_reverse() {
  static const ReverseIndex index(t::kJis0208, t::kJis0208Size, kNoSkip, kFirst);
  return index;
}

// Shift_JIS never encodes to the IBM extension duplicates at pointers 8272..8835.
const ReverseIndex& shift_jis_reverse() {
  static const ReverseIndex index(
      t::kJis0208, t::kJis0208Size, [](std::uint32_t p) { return p >= 8272 && p <= 8835; }, kFirst);
  return index;
}

const ReverseIndex& euc_kr_reverse() {
  static const ReverseIndex index(t::kEucKr, t::kEucKrSize, kNoSkip, kFirst);
  return index;
}

const ReverseIndex& gb18030_reverse() {
  static const ReverseIndex index(t::kGb18030, t::kGb18030Size, kNoSkip, kFirst);
  return index;
}

// Big5 encodes only into Big5 proper (lead 0xA1 and up); six characters that appear twice
// take their later position.
const ReverseIndex& big5_reverse() {
  static const ReverseIndex index(
      t::kBig5, t::kBig5Size, [](std::uint32_t p) { return p < (0xA1 - 0x81) * 157; },
      [](char32_t cp) {
        return cp == 0x2550 || cp == 0x255E || cp == 0x2561 || cp == 0x256A || cp == 0x5341 ||
               cp == 0x5345;
      });
  return index;
}

// ---- gb18030 four-byte ranges ----

std::optional<char32_t> gb18030_ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
  if (pointer == 7457) return 0xE7C7;
  const auto* begin = t::kGb18030Ranges;
  const auto* end = begin + t::kGb18030RangesSize;
  auto it = std::upper_bound(begin, end, pointer,
                             [](std::uint32_t p, const t::RangeEntry& e) { return p < e.pointer; });
  --it;  // the first entry has pointer 0
  return static_cast<char32_t>(it->code_point + (pointer - it->pointer));
}

std::uint32_t gb18030_ranges_pointer(char32_t cp) {
  if (cp == 0xE7C7) return 7457;
  const auto* begin = t::kGb18030Ranges;
  const auto* end = begin + t::kGb18030RangesSize;
  auto it =
      std::upper_bound(begin, end, static_cast<std::uint32_t>(cp),
                       [](std::uint32_t c, const t::RangeEntry& e) { return c < e.code_point; });
  --it;
  return it->pointer + (static_cast<std::uint32_t>(cp) - it->code_point);
}

// Private-use characters that GB18030-2022 moved out of the two-byte table still encode to
// their old two bytes.
struct PuaBytes {
  char32_t cp;
  unsigned char lead;
  unsigned char trail;
};
constexpr PuaBytes kGb18030Pua[] = {
    {0xE78D, 0xA6, 0xD9}, {0xE78E, 0xA6, 0xDA}, {0xE78F, 0xA6, 0xDB}, {0xE790, 0xA6, 0xDC},
    {0xE791, 0xA6, 0xDD}, {0xE792, 0xA6, 0xDE}, {0xE793, 0xA6, 0xDF}, {0xE794, 0xA6, 0xEC},
    {0xE795, 0xA6, 0xED}, {0xE796, 0xA6, 0xF3}, {0xE81E, 0xFE, 0x59}, {0xE826, 0xFE, 0x61},
    {0xE82B, 0xFE, 0x66}, {0xE82C, 0xFE, 0x67}, {0xE832, 0xFE, 0x6D}, {0xE843, 0xFE, 0x7E},
    {0xE854, 0xFE, 0x90}, {0xE864, 0xFE, 0xA0},
};

constexpr char16_t kIso2022JpKatakana[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};

// ---- decoders ----

constexpr bool in(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

class Out {
 public:
  explicit Out(std::size_t reserve) { text_.reserve(reserve); }
  void cp(char32_t c) { append_utf8(text_, c); }
  void error() { append_utf8(text_, kReplacement); }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  Out out(bytes.size());
  std::optional<unsigned> lead_surrogate;
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const unsigned b0 = static_cast<unsigned char>(bytes[i]);
    const unsigned b1 = static_cast<unsigned char>(bytes[i + 1]);
    const unsigned unit = big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0;
    i += 2;
    if (lead_surrogate) {
      const unsigned lead = *lead_surrogate;
      lead_surrogate.reset();
      if (in(unit, 0xDC00, 0xDFFF)) {
        out.cp(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      out.error();
      i -= 2;  // the unit is read again
      continue;
    }
    if (in(unit, 0xD800, 0xDBFF)) {
      lead_surrogate = unit;
    } else if (in(unit, 0xDC00, 0xDFFF)) {
      out.error();
    } else {
      out.cp(unit);
    }
  }
  if (lead_surrogate || i < bytes.size()) out.error();
  return out.take();
}

std::string decode_single_byte(const char16_t* table, std::string_view bytes) {
  Out out(bytes.size());
  for (char c : bytes) {
    const unsigned b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.cp(b);
    } else if (char16_t cp = table[b - 0x80]; cp != 0) {
      out.cp(cp);
    } else {
      out.error();
    }
  }
  return out.take();
}

// The multi-byte decoders share one shape: a byte may be handed back to be read again,
// which here means not advancing.
std::string decode_gb18030(std::string_view bytes) {
  Out out(bytes.size());
  unsigned first = 0, second = 0, third = 0;
  std::size_t i = 0;
  // A few bytes may need to be re-read in order before the rest of the input.
  std::vector<unsigned> pending;
  auto next = [&](unsigned& b) {
    if (!pending.empty()) {
      b = pending.front();
      pending.erase(pending.begin());
      return true;
    }
    if (i >= bytes.size()) return false;
    b = static_cast<unsigned char>(bytes[i++]);
    return true;
  };
  unsigned b = 0;
  while (next(b)) {
    if (third != 0) {
      if (!in(b, 0x30, 0x39)) {
        pending.insert(pending.begin(), {second, third, b});
        first = second = third = 0;
        out.error();
        continue;
      }
      const std::uint32_t pointer = ((first - 0x81) * 10 * 126 * 10) +
                                    ((second - 0x30) * 10 * 126) + ((third - 0x81) * 10) + b - 0x30;
      first = second = third = 0;
      if (auto cp = gb18030_ranges_code_point(pointer)) {
        out.cp(*cp);
      } else {
        out.error();
      }
      continue;
    }
    if (second != 0) {
      if (in(b, 0x81, 0xFE)) {
        third = b;
        continue;
      }
      pending.insert(pending.begin(), {second, b});
      first = second = 0;
      out.error();
      continue;
    }
    if (first != 0) {
      if (in(b, 0x30, 0x39)) {
        second = b;
        continue;
      }
      const unsigned lead = first;
      first = 0;
      const unsigned offset = b < 0x7F ? 0x40 : 0x41;
      if (in(b, 0x40, 0x7E) || in(b, 0x80, 0xFE)) {
        const std::uint32_t pointer = (lead - 0x81) * 190 + (b - offset);
        if (char16_t cp = t::kGb18030[pointer]; cp != 0) {
          out.cp(cp);
          continue;
        }
      }
      if (b < 0x80) pending.insert(pending.begin(), b);
      out.error();
      continue;
    }
    if (b < 0x80) {
      out.cp(b);
    } else if (b == 0x80) {
      out.cp(0x20AC);
    } else if (in(b, 0x81, 0xFE)) {
      first = b;
    } else {
      out.error();
    }
  }
  if (first != 0 || second != 0 || third != 0) out.error();
  return out.take();
}

// A byte outside a pair: a code point, the lead of a pair, or an error.
constexpr char32_t kLead = 0x110000;
constexpr char32_t kBad = 0x110001;

// The code points of a pair (one, or two for Big5's four combining pairs); none: an error.
struct PairDecoded {
  char32_t first = 0, second = 0;
};

// One loop for the encodings whose characters are one byte or a lead and a trail byte; each
// encoding is its two tables: what a lone byte is, and what a pair is. A bad pair whose trail is
// ASCII gives the trail back, as every such encoding does.
template <class Single, class Pair>
std::string decode_double_byte(std::string_view bytes, Single single, Pair pair) {
  Out out(bytes.size());
  unsigned lead = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned b = static_cast<unsigned char>(bytes[i++]);
    if (lead != 0) {
      const PairDecoded got = pair(std::exchange(lead, 0u), b);
      if (got.first != 0) {
        out.cp(got.first);
        if (got.second != 0) out.cp(got.second);
        continue;
      }
      if (b < 0x80) --i;
      out.error();
      continue;
    }
    const char32_t c = single(b);
    if (c == kLead) {
      lead = b;
    } else if (c == kBad) {
      out.error();
    } else {
      out.cp(c);
    }
  }
  if (lead != 0) out.error();
  return out.take();
}

std::string decode_big5(std::string_view bytes) {
  return decode_double_byte(
      bytes, [](unsigned b) { return b < 0x80            ? b
                                     : in(b, 0x81, 0xFE) ? kLead
                                                         : kBad; },
      [](unsigned l, unsigned b) -> PairDecoded {
        if (!in(b, 0x40, 0x7E) && !in(b, 0xA1, 0xFE)) return {};
        const std::uint32_t pointer = (l - 0x81) * 157 + (b - (b < 0x7F ? 0x40 : 0x62));
        switch (pointer) {
          case 1133:
            return {0x00CA, 0x0304};
          case 1135:
            return {0x00CA, 0x030C};
          case 1164:
            return {0x00EA, 0x0304};
          case 1166:
            return {0x00EA, 0x030C};
          default:
            break;
        }
        if (pointer < t::kBig5Size && t::kBig5[pointer] != 0) return {t::kBig5[pointer]};
        return {};
      });
}

std::string decode_euc_jp(std::string_view bytes) {
  Out out(bytes.size());
  bool jis0212 = false;
  unsigned lead = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned b = static_cast<unsigned char>(bytes[i++]);
    if (lead == 0x8E && in(b, 0xA1, 0xDF)) {
      lead = 0;
      out.cp(0xFF61 - 0xA1 + b);
      continue;
    }
    if (lead == 0x8F && in(b, 0xA1, 0xFE)) {
      jis0212 = true;
      lead = b;
      continue;
    }
    if (lead != 0) {
      const unsigned l = lead;
      lead = 0;
      char16_t cp = 0;
      if (in(l, 0xA1, 0xFE) && in(b, 0xA1, 0xFE)) {
        const std::uint32_t pointer = (l - 0xA1) * 94 + b - 0xA1;
        cp = jis0212 ? t::kJis0212[pointer] : t::kJis0208[pointer];
      }
      jis0212 = false;
      if (cp != 0) {
        out.cp(cp);
        continue;
      }
      if (b < 0x80) --i;
      out.error();
      continue;
    }
    if (b < 0x80) {
      out.cp(b);
    } else if (b == 0x8E || b == 0x8F || in(b, 0xA1, 0xFE)) {
      lead = b;
    } else {
      out.error();
    }
  }
  if (lead != 0) out.error();
  return out.take();
}

std::string decode_iso_2022_jp(std::string_view bytes) {
  enum class S { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  Out out(bytes.size());
  S state = S::Ascii;
  S output_state = S::Ascii;
  unsigned lead = 0;
  bool output = false;
  std::vector<int> pending;  // bytes handed back; -1 is the end of input
  std::size_t i = 0;
  bool ended = false;
  while (!ended) {
    int b;  // -1 at the end of input
    if (!pending.empty()) {
      b = pending.front();
      pending.erase(pending.begin());
    } else if (i < bytes.size()) {
      b = static_cast<unsigned char>(bytes[i++]);
    } else {
      b = -1;
    }
    switch (state) {
      case S::Ascii:
      case S::Roman:
      case S::Katakana:
      case S::LeadByte:
        if (b == 0x1B) {
          state = S::EscapeStart;
        } else if (b == -1) {
          ended = true;
        } else if (state == S::Ascii && b <= 0x7F && b != 0x0E && b != 0x0F) {
          output = false;
          out.cp(static_cast<char32_t>(b));
        } else if (state == S::Roman && b <= 0x7F && b != 0x0E && b != 0x0F) {
          output = false;
          out.cp(b == 0x5C ? 0x00A5 : b == 0x7E ? 0x203E : static_cast<char32_t>(b));
        } else if (state == S::Katakana && in(b, 0x21, 0x5F)) {
          output = false;
          out.cp(0xFF61 - 0x21 + b);
        } else if (state == S::LeadByte && in(b, 0x21, 0x7E)) {
          output = false;
          lead = b;
          state = S::TrailByte;
        } else {
          output = false;
          out.error();
        }
        break;
      case S::TrailByte:
        if (b == 0x1B) {
          state = S::EscapeStart;
          out.error();
        } else if (b != -1 && in(b, 0x21, 0x7E)) {
          state = S::LeadByte;
          const std::uint32_t pointer = (lead - 0x21) * 94 + b - 0x21;
          if (char16_t cp = t::kJis0208[pointer]; cp != 0) {
            out.cp(cp);
          } else {
            out.error();
          }
        } else {
          state = S::LeadByte;
          if (b == -1) pending.insert(pending.begin(), -1);
          out.error();
        }
        break;
      case S::EscapeStart:
        if (b == 0x24 || b == 0x28) {
          lead = b;
          state = S::Escape;
        } else {
          pending.insert(pending.begin(), b);
          output = false;
          state = output_state;
          out.error();
        }
        break;
      case S::Escape: {
        const unsigned l = lead;
        lead = 0;
        std::optional<S> next;
        if (l == 0x28 && b == 0x42)
          next = S::Ascii;
        else if (l == 0x28 && b == 0x4A)
          next = S::Roman;
        else if (l == 0x28 && b == 0x49)
          next = S::Katakana;
        else if (l == 0x24 && (b == 0x40 || b == 0x42))
          next = S::LeadByte;
        if (next) {
          state = output_state = *next;
          const bool was_output = output;
          output = true;
          if (was_output) out.error();
          break;
        }
        pending.insert(pending.begin(), {static_cast<int>(l), b});
        output = false;
        state = output_state;
        out.error();
        break;
      }
    }
  }
  return out.take();
}

std::string decode_shift_jis(std::string_view bytes) {
  return decode_double_byte(
      bytes,
      [](unsigned b) -> char32_t {
        if (b <= 0x80) return b;
        if (in(b, 0xA1, 0xDF)) return 0xFF61 - 0xA1 + b;
        return in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC) ? kLead : kBad;
      },
      [](unsigned l, unsigned b) -> PairDecoded {
        if (!in(b, 0x40, 0x7E) && !in(b, 0x80, 0xFC)) return {};
        const std::uint32_t pointer =
            (l - (l < 0xA0 ? 0x81 : 0xC1)) * 188 + b - (b < 0x7F ? 0x40 : 0x41);
        if (in(pointer, 8836, 10715)) return {0xE000 - 8836 + pointer};
        if (pointer < t::kJis0208Size && t::kJis0208[pointer] != 0) return {t::kJis0208[pointer]};
        return {};
      });
}

std::string decode_euc_kr(std::string_view bytes) {
  return decode_double_byte(
      bytes, [](unsigned b) { return b < 0x80            ? b
                                     : in(b, 0x81, 0xFE) ? kLead
                                                         : kBad; },
      [](unsigned l, unsigned b) -> PairDecoded {
        if (!in(b, 0x41, 0xFE)) return {};
        return {t::kEucKr[(l - 0x81) * 190 + b - 0x41]};
      });
}

std::string decode_x_user_defined(std::string_view bytes) {
  Out out(bytes.size());
  for (char c : bytes) {
    const unsigned b = static_cast<unsigned char>(c);
    out.cp(b < 0x80 ? b : 0xF780 + b - 0x80);
  }
  return out.take();
}

// ---- encoders ----

using EncodeResult = std::expected<std::string, Unencodable>;

template <class PerChar>
EncodeResult encode_each(std::string_view text, PerChar per_char) {
  std::string out;
  out.reserve(text.size());
  std::optional<char32_t> bad;
  for_each_code_point(text, [&](char32_t cp) {
    if (bad) return;
    if (!per_char(cp, out)) bad = cp;
  });
  if (bad) return std::unexpected(Unencodable{*bad});
  return out;
}

void put(std::string& out, unsigned b) { out.push_back(static_cast<char>(b)); }

EncodeResult encode_utf8(std::string_view text) {
  return encode_each(text, [](char32_t cp, std::string& out) {
    append_utf8(out, cp);
    return true;
  });
}

EncodeResult encode_single_byte(const char16_t* table, std::string_view text) {
  const ReverseIndex& index = single_byte_reverse(table);
  return encode_each(text, [&](char32_t cp, std::string& out) {
    if (cp < 0x80) {
      put(out, cp);
      return true;
    }
    auto pointer = index.find(cp);
    if (!pointer) return false;
    put(out, *pointer + 0x80);
    return true;
  });
}

EncodeResult encode_gb18030(std::string_view text, bool gbk) {
  const ReverseIndex& index = gb18030_reverse();
  return encode_each(text, [&](char32_t cp, std::string& out) {
    if (cp < 0x80) {
      put(out, cp);
      return true;
    }
    if (cp == 0xE5E5) return false;
    if (gbk && cp == 0x20AC) {
      put(out, 0x80);
      return true;
    }
    for (const auto& row : kGb18030Pua) {
      if (row.cp == cp) {
        put(out, row.lead);
        put(out, row.trail);
        return true;
      }
    }
    if (auto pointer = index.find(cp)) {
      const unsigned lead = *pointer / 190 + 0x81;
      const unsigned trail = *pointer % 190;
      put(out, lead);
      put(out, trail + (trail < 0x3F ? 0x40 : 0x41));
      return true;
    }
    if (gbk) return false;
    std::uint32_t pointer = gb18030_ranges_pointer(cp);
    const unsigned b1 = pointer / (10 * 126 * 10);
    pointer %= 10 * 126 * 10;
    const unsigned b2 = pointer / (10 * 126);
    pointer %= 10 * 126;
    const unsigned b3 = pointer / 10;
    const unsigned b4 = pointer % 10;
    put(out, b1 + 0x81);
    put(out, b2 + 0x30);
    put(out, b3 + 0x81);
    put(out, b4 + 0x30);
    return true;
  });
}

EncodeResult encode_big5(std::string_view text) {
  const ReverseIndex& index = big5_reverse();
  return encode_each(text, [&](char32_t cp, std::string& out) {
    if (cp < 0x80) {
      put(out, cp);
      return true;
    }
    auto pointer = index.find(cp);
    if (!pointer) return false;
    const unsigned trail = *pointer % 157;
    put(out, *pointer / 157 + 0x81);
    put(out, trail + (trail < 0x3F ? 0x40 : 0x62));
    return true;
  });
}

EncodeResult encode_euc_jp(std::string_view text) {
  const ReverseIndex& index = jis0208_reverse();
  return encode_each(text, [&](char32_t cp, std::string& out) {
    if (cp < 0x80) {
      put(out, cp);
      return true;
    }
    if (cp == 0x00A5) {
      put(out, 0x5C);
      return true;
    }
    if (cp == 0x203E) {
      put(out, 0x7E);
      return true;
    }
    if (in(cp, 0xFF61, 0xFF9F)) {
      put(out, 0x8E);
      put(out, cp - 0xFF61 + 0xA1);
      return true;
    }
    if (cp == 0x2212) cp = 0xFF0D;
    auto pointer = index.find(cp);
    if (!pointer) return false;
    put(out, *pointer / 94 + 0xA1);
    put(out, *pointer % 94 + 0xA1);
    return true;
  });
}

EncodeResult encode_iso_2022_jp(std::string_view text) {
  enum class S { Ascii, Roman, Jis0208 };
  const ReverseIndex& index = jis0208_reverse();
  S state = S::Ascii;
  auto switch_to = [&](S next, std::string& out) {
    if (state == next) return;
    state = next;
    put(out, 0x1B);
    if (next == S::Ascii) {
      put(out, 0x28);
      put(out, 0x42);
    } else if (next == S::Roman) {
      put(out, 0x28);
      put(out, 0x4A);
    } else {
      put(out, 0x24);
      put(out, 0x42);
    }
  };
  auto encoded = encode_each(text, [&](char32_t cp, std::string& out) {
    // Shift and escape bytes would let text change the decoder's state.
    if ((state == S::Ascii || state == S::Roman) && (cp == 0x0E || cp == 0x0F || cp == 0x1B))
      return false;
    if (state == S::Ascii && cp < 0x80) {
      put(out, cp);
      return true;
    }
    if (state == S::Roman &&
        ((cp < 0x80 && cp != 0x5C && cp != 0x7E) || cp == 0x00A5 || cp == 0x203E)) {
      put(out, cp == 0x00A5 ? 0x5C : cp == 0x203E ? 0x7E : cp);
      return true;
    }
    if (cp < 0x80) {
      switch_to(S::Ascii, out);
      if (cp == 0x0E || cp == 0x0F || cp == 0x1B) return false;
      put(out, cp);
      return true;
    }
    if (cp == 0x00A5 || cp == 0x203E) {
      switch_to(S::Roman, out);
      put(out, cp == 0x00A5 ? 0x5C : 0x7E);
      return true;
    }
    if (cp == 0x2212) cp = 0xFF0D;
    if (in(cp, 0xFF61, 0xFF9F)) cp = kIso2022JpKatakana[cp - 0xFF61];
    auto pointer = index.find(cp);
    if (!pointer) return false;
    switch_to(S::Jis0208, out);
    put(out, *pointer / 94 + 0x21);
    put(out, *pointer % 94 + 0x21);
    return true;
  });
  if (encoded && state != S::Ascii) switch_to(S::Ascii, *encoded);
  return encoded;
}

EncodeResult encode_shift_jis(std::string_view text) {
  const ReverseIndex& index = shift_jis_reverse();
  return encode_each(text, [&](char32_t cp, std::string& out) {
    if (cp <= 0x80) {
      put(out, cp);
      return true;
    }
    if (cp == 0x00A5) {
      put(out, 0x5C);
      return true;
    }
    if (cp == 0x203E) {
      put(out, 0x7E);
      return true;
    }
    if (in(cp, 0xFF61, 0xFF9F)) {
      put(out, cp - 0xFF61 + 0xA1);
      return true;
    }
    if (cp == 0x2212) cp = 0xFF0D;
    auto pointer = index.find(cp);
    if (!pointer) return false;
    const unsigned lead = *pointer / 188;
    const unsigned trail = *pointer % 188;
    put(out, lead + (lead < 0x1F ? 0x81 : 0xC1));
    put(out, trail + (trail < 0x3F ? 0x40 : 0x41));
    return true;
  });
}

EncodeResult encode_euc_kr(std::string_view text) {
  const ReverseIndex& index = euc_kr_reverse();
  return encode_each(text, [&](char32_t cp, std::string& out) {
    if (cp < 0x80) {
      put(out, cp);
      return true;
    }
    auto pointer = index.find(cp);
    if (!pointer) return false;
    put(out, *pointer / 190 + 0x81);
    put(out, *pointer % 190 + 0x41);
    return true;
  });
}

EncodeResult encode_x_user_defined(std::string_view text) {
  return encode_each(text, [](char32_t cp, std::string& out) {
    if (cp < 0x80) {
      put(out, cp);
      return true;
    }
    if (!in(cp, 0xF780, 0xF7FF)) return false;
    put(out, cp - 0xF780 + 0x80);
    return true;
  });
}

}  // namespace

const Encoding* find_encoding(std::string_view label) {
  while (!label.empty() && is_ascii_whitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_whitespace(label.back())) label.remove_suffix(1);
  for (const auto& entry : kLabels) {
    if (equals_ascii_ci(label, entry.label)) return named(entry.encoding);
  }
  return nullptr;
}

std::string decode_bytes(const Encoding& encoding, std::string_view bytes) {
  switch (encoding.kind) {
    case K::Utf8:
      return utf8_lossy(bytes);
    case K::Utf16Le:
      return decode_utf16(bytes, false);
    case K::Utf16Be:
      return decode_utf16(bytes, true);
    case K::SingleByte:
      return decode_single_byte(encoding.single_byte, bytes);
    case K::Gbk:
    case K::Gb18030:
      return decode_gb18030(bytes);
    case K::Big5:
      return decode_big5(bytes);
    case K::EucJp:
      return decode_euc_jp(bytes);
    case K::Iso2022Jp:
      return decode_iso_2022_jp(bytes);
    case K::ShiftJis:
      return decode_shift_jis(bytes);
    case K::EucKr:
      return decode_euc_kr(bytes);
    case K::Replacement:
      return bytes.empty() ? std::string() : utf8_of(kReplacement);
    case K::XUserDefined:
      return decode_x_user_defined(bytes);
  }
  return {};
}

std::expected<std::string, Unencodable> encode_text(const Encoding& encoding,
                                                    std::string_view text) {
  switch (encoding.kind) {
    case K::Utf8:
    case K::Utf16Le:
    case K::Utf16Be:
    case K::Replacement:
      return encode_utf8(text);
    case K::SingleByte:
      return encode_single_byte(encoding.single_byte, text);
    case K::Gbk:
      return encode_gb18030(text, true);
    case K::Gb18030:
      return encode_gb18030(text, false);
    case K::Big5:
      return encode_big5(text);
    case K::EucJp:
      return encode_euc_jp(text);
    case K::Iso2022Jp:
      return encode_iso_2022_jp(text);
    case K::ShiftJis:
      return encode_shift_jis(text);
    case K::EucKr:
      return encode_euc_kr(text);
    case K::XUserDefined:
      return encode_x_user_defined(text);
  }
  return std::unexpected(Unencodable{0});
}

}  // namespace pallwyn::textcodec
