// Conformance of the converter labels with the Encoding Standard. Expected values are taken
// from the standard's decoder and encoder steps and its published index tables, written out
// by hand: each row names bytes and the code points they must give, or the reverse.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "test_bytes.hpp"
#include "textcodec/codec.hpp"

namespace pallwyn::textcodec {
namespace {

using test::hex;
using test::show_hex;
using test::u;

constexpr char32_t R = 0xFFFD;

struct DecodeCase {
  const char* label;
  const char* bytes;
  std::string text;
};

struct EncodeCase {
  const char* label;
  std::string text;
  const char* bytes;        // expected output when encodable
  char32_t unmappable = 0;  // else the character the error names
};

void check_decode(const DecodeCase& c) {
  auto got = decode_with_label(hex(c.bytes), c.label);
  ASSERT_TRUE(got.has_value()) << c.label << " " << c.bytes;
  EXPECT_EQ(show_hex(*got), show_hex(c.text)) << c.label << ": " << c.bytes;
}

void check_encode(const EncodeCase& c) {
  auto got = encode_text_file(c.text, c.label, Eol::Lf);
  if (c.unmappable == 0) {
    ASSERT_TRUE(got.has_value()) << c.label << " " << show_hex(c.text);
    EXPECT_EQ(show_hex(*got), show_hex(hex(c.bytes))) << c.label << ": " << show_hex(c.text);
    return;
  }
  ASSERT_FALSE(got.has_value()) << c.label << " encoded " << show_hex(c.text) << " as "
                                << show_hex(*got);
  EXPECT_EQ(got.error().get<AppError::Msg>()->text,
            unmappable_char_error(c.unmappable, c.label).get<AppError::Msg>()->text)
      << c.label << ": " << show_hex(c.text);
}

TEST(WhatwgLabels, LookupTrimsAsciiWhitespaceAndIgnoresAsciiCase) {
  struct Case {
    const char* label;
    const char* name;  // null: unknown
  } cases[] = {
      {"utf-8", "UTF-8"},
      {"UTF8", "UTF-8"},
      {"unicode11utf8", "UTF-8"},
      {"x-unicode20utf8", "UTF-8"},
      {" \t\n\f\rutf-8 ", "UTF-8"},
      {"\vutf-8", nullptr},  // vertical tab is not ASCII whitespace there
      {"utf-8\xC2\xA0", nullptr},
      {"iso-8859-1", "windows-1252"},
      {"Latin1", "windows-1252"},
      {"US-ASCII", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"iso-8859-11", "windows-874"},
      {"tis-620", "windows-874"},
      {"koi8-ru", "KOI8-U"},
      {"x-mac-roman", "macintosh"},
      {"cp866", "IBM866"},
      {"logical", "ISO-8859-8-I"},
      {"gb2312", "GBK"},
      {"GB18030", "gb18030"},
      {"big5-hkscs", "Big5"},
      {"windows-31j", "Shift_JIS"},
      {"ms932", "Shift_JIS"},
      {"x-euc-jp", "EUC-JP"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"windows-949", "EUC-KR"},
      {"csiso2022jp", "ISO-2022-JP"},
      {"iso-2022-kr", "replacement"},
      {"hz-gb-2312", "replacement"},
      {"replacement", nullptr},
      {"utf-16", "UTF-16LE"},
      {"ucs-2", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"x-user-defined", "x-user-defined"},
      {"utf-7", nullptr},
      {"utf-32", nullptr},
      {"iso-8859-1 x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto got = lookup_encoding(c.label);
    if (c.name) {
      ASSERT_TRUE(got.has_value()) << '"' << c.label << '"';
      EXPECT_EQ(encoding_name(**got), c.name) << '"' << c.label << '"';
    } else {
      EXPECT_FALSE(got.has_value()) << '"' << c.label << '"';
    }
  }
}

TEST(WhatwgSingleByte, DecodeTable) {
  const DecodeCase cases[] = {
      // windows-1252: the C1 gaps decode to C1 controls, never to U+FFFD.
      {"windows-1252", "80 81 8D 8F 90 9D 9F E9",
       u({0x20AC, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x178, 0xE9})},
      {"iso-8859-1", "80 A4 FF", u({0x20AC, 0xA4, 0xFF})},
      {"iso-8859-15", "A4 A6 BC BE 80", u({0x20AC, 0x160, 0x152, 0x178, 0x80})},
      {"macintosh", "80 A5 DB F0 FF", u({0xC4, 0x2022, 0x20AC, 0xF8FF, 0x2C7})},
      {"windows-1250", "8A A5 B9 EA 81", u({0x160, 0x104, 0x105, 0x119, 0x81})},
      {"iso-8859-2", "A1 A3 B1 E6", u({0x104, 0x141, 0x105, 0x107})},
      {"windows-1251", "C0 FF 88 A8", u({0x410, 0x44F, 0x20AC, 0x401})},
      {"koi8-r", "C1 E1 80 FF A3", u({0x430, 0x410, 0x2500, 0x42A, 0x451})},
      {"ibm866", "80 A0 F0 FF", u({0x410, 0x430, 0x401, 0xA0})},
      {"windows-1253", "C1 D9 AA D2 41", u({0x391, 0x3A9, R, R, 'A'})},
      {"windows-1254", "D0 DD FD FE", u({0x11E, 0x130, 0x131, 0x15F})},
      {"windows-1257", "C0 E0 A1 A5", u({0x104, 0x105, R, R})},
      {"windows-874", "A1 DF 80 DB FF", u({0xE01, 0xE3F, 0x20AC, R, R})},
      {"windows-1255", "E0 FA A4 CA FF", u({0x5D0, 0x5EA, 0x20AA, 0x5BA, R})},
      {"windows-1256", "C7 81 80 FF", u({0x627, 0x67E, 0x20AC, 0x6D2})},
      {"windows-1258", "C3 CC D2 DE FE", u({0x102, 0x300, 0x309, 0x303, 0x20AB})},
      {"x-user-defined", "41 80 FF", u({'A', 0xF780, 0xF7FF})},
  };
  for (const auto& c : cases) check_decode(c);
}

TEST(WhatwgSingleByte, EncodeTable) {
  const EncodeCase cases[] = {
      {"windows-1252", u({0x20AC, 0x81, 'a', 0xFF}), "80 81 61 FF"},
      {"windows-1252", u({'a', 0x100}), nullptr, 0x100},
      {"iso-8859-15", u({0x20AC, 0x160}), "A4 A6"},
      {"iso-8859-15", u({0xA4}), nullptr, 0xA4},
      {"macintosh", u({0xC4, 0xF8FF}), "80 F0"},
      {"windows-1250", u({0x105, 0x17A}), "B9 9F"},
      {"iso-8859-2", u({0x141}), "A3"},
      {"windows-1251", u({0x416, 0x451}), "C6 B8"},
      {"windows-1251", u({0xE9}), nullptr, 0xE9},
      {"koi8-r", u({0x451, 0x430}), "A3 C1"},
      {"ibm866", u({0x2591, 0x410}), "B0 80"},
      {"windows-1253", u({0x3A9}), "D9"},
      {"windows-1254", u({0x131, 0x11F}), "FD F0"},
      {"windows-1257", u({0x105}), "E0"},
      {"windows-874", u({0xE01, 0x20AC}), "A1 80"},
      {"windows-1255", u({0x5EA, 0x20AA}), "FA A4"},
      {"windows-1256", u({0x644, 0x67E}), "E1 81"},
      {"windows-1258", u({0x20AB, 0x303}), "FE DE"},
      {"windows-1258", u({0x1EA0}), nullptr, 0x1EA0},  // precomposed: not in the table
      {"x-user-defined", u({'A', 0xF780}), "41 80"},
      {"x-user-defined", u({0x80}), nullptr, 0x80},
  };
  for (const auto& c : cases) check_encode(c);
}

TEST(WhatwgUnicode, DecodeTable) {
  const DecodeCase cases[] = {
      // Converter labels do no BOM handling: the mark stays in the text.
      {"UTF-8", "EF BB BF 41", u({0xFEFF, 'A'})},
      {"utf8", "F0 9F 98 80", u({0x1F600})},
      {"utf8", "C0 80", u({R, R})},
      {"utf8", "E0 80 80", u({R, R, R})},
      {"utf8", "ED A0 80", u({R, R, R})},
      {"utf8", "F4 90 80 80", u({R, R, R, R})},
      {"utf8", "E2 82", u({R})},
      {"utf8", "E2 82 41", u({R, 'A'})},
      {"utf8", "F0 9F 98 41 80", u({R, 'A', R})},
      {"UTF-16LE", "FF FE 41 00", u({0xFEFF, 'A'})},
      {"utf-16", "41 00 42", u({'A', R})},  // the standard's decoder flags an odd last byte
      {"utf-16", "3D D8 00 DE", u({0x1F600})},
      {"utf-16", "3D D8 41 00", u({R, 'A'})},
      {"utf-16", "00 DE 41 00", u({R, 'A'})},
      {"utf-16", "3D D8", u({R})},
      {"UTF-16BE", "D8 3D DE 00 00 E9", u({0x1F600, 0xE9})},
      {"iso-2022-kr", "41 42 43", u({R})},
      {"iso-2022-kr", "", ""},
  };
  for (const auto& c : cases) check_decode(c);
}

TEST(WhatwgUnicode, EncodeWritesUtf8ForUtf16AndReplacement) {
  // The standard's encoder for UTF-16LE, UTF-16BE and replacement is UTF-8.
  const EncodeCase cases[] = {
      {"UTF-8", u({0xE9, 0x1F600}), "C3 A9 F0 9F 98 80"},
      {"utf-16", u({0xE9}), "C3 A9"},
      {"UTF-16BE", u({0xE9}), "C3 A9"},
      {"iso-2022-kr", u({0xE9}), "C3 A9"},
  };
  for (const auto& c : cases) check_encode(c);
}

TEST(WhatwgJapanese, DecodeTable) {
  const DecodeCase cases[] = {
      {"shift_jis", "82 A0 88 9F 5C 7E A6 80", u({0x3042, 0x4E9C, 0x5C, 0x7E, 0xFF66, 0x80})},
      {"shift_jis", "81 5F 87 40 FA 40 F0 40 F9 FC", u({0xFF3C, 0x2460, 0x2170, 0xE000, 0xE757})},
      {"shift_jis", "82 41", u({R, 'A'})},  // empty cell: the ASCII trail is read again
      {"shift_jis", "82 FD", u({R})},       // trail out of range, not ASCII: consumed
      {"shift_jis", "A0 FD 82", u({R, R, R})},
      {"euc-jp", "A4 A2 B0 A1 8E A6 5C", u({0x3042, 0x4E9C, 0xFF66, 0x5C})},
      {"euc-jp", "8F B0 A1 8F A2 AF", u({0x4E02, 0x2D8})},
      {"euc-jp", "A4 41 8E E0 A1", u({R, 'A', R, R})},
      {"euc-jp", "8F A1 A1", u({R})},  // an empty JIS X 0212 cell
      {"iso-2022-jp", "41 1B 24 42 30 21 24 22 1B 28 42 42", u({'A', 0x4E9C, 0x3042, 'B'})},
      {"iso-2022-jp", "1B 28 4A 5C 7E 1B 28 49 21 5F 1B 28 42", u({0xA5, 0x203E, 0xFF61, 0xFF9F})},
      {"iso-2022-jp", "1B 28 42 1B 28 42 41", u({R, 'A'})},  // two escapes without output
      {"iso-2022-jp", "0E 41 1B 41 80", u({R, 'A', R, 'A', R})},
      {"iso-2022-jp", "1B 24 42 30", u({R})},
      {"iso-2022-jp", "1B 24", u({R, '$'})},
  };
  for (const auto& c : cases) check_decode(c);
}

TEST(WhatwgJapanese, EncodeTable) {
  const EncodeCase cases[] = {
      {"shift_jis", u({0x3042, 'a', 0xA5, 0x203E, 0x80}), "82 A0 61 5C 7E 80"},
      {"shift_jis", u({0x2212, 0xFF61, 0xFF9F}), "81 7C A1 DF"},
      {"shift_jis", u({0x2170}), "FA 40"},  // never the NEC-selected duplicate at EE EF
      {"shift_jis", u({0xE9}), nullptr, 0xE9},
      {"shift_jis", u({0xE000}), nullptr, 0xE000},
      {"euc-jp", u({0x3042, 0xFF66, 0xA5, 0x2212}), "A4 A2 8E A6 5C A1 DD"},
      {"euc-jp", u({'a', 0x4E02}), nullptr, 0x4E02},  // JIS X 0212 is decode-only
      {"iso-2022-jp", u({'A', 0x4E9C, 'B'}), "41 1B 24 42 30 21 1B 28 42 42"},
      {"iso-2022-jp", u({0xA5, 'A'}), "1B 28 4A 5C 41 1B 28 42"},
      {"iso-2022-jp", u({0xA5}), "1B 28 4A 5C 1B 28 42"},
      {"iso-2022-jp", u({0xFF61}), "1B 24 42 21 23 1B 28 42"},  // half-width kana widened
      {"iso-2022-jp", u({'A', 0x1B}), nullptr, 0x1B},
      {"iso-2022-jp", u({0xE9}), nullptr, 0xE9},
  };
  for (const auto& c : cases) check_encode(c);
}

TEST(WhatwgChinese, DecodeTable) {
  const DecodeCase cases[] = {
      {"gbk", "80 B0 A1 81 40 A1 A1", u({0x20AC, 0x554A, 0x4E02, 0x3000})},
      {"gbk", "81 30 81 30 FF", u({0x80, R})},  // the GBK decoder is gb18030's
      {"gb18030", "81 30 81 30 84 31 A4 39 90 30 81 30 E3 32 9A 35",
       u({0x80, 0xFFFF, 0x10000, 0x10FFFF})},
      {"gb18030", "81 35 F4 37 A8 A6", u({0xE7C7, 0xE9})},
      {"gb18030", "84 31 A5 30", u({R})},  // four-byte pointer past the BMP ranges
      {"gb18030", "E3 32 9A 36", u({R})},  // past U+10FFFF
      {"gb18030", "A6 D9 FE 59", u({0xFE10, 0x9FB4})},
      {"gb18030", "81 30 41", u({R, '0', 'A'})},
      {"gb18030", "81 30 81 41", u({R, '0', 0x4E04})},
      {"gb18030", "81 30 81", u({R})},
      {"gb18030", "81 7F", u({R, 0x7F})},
      {"big5", "A4 40 A4 41 A1 40 A3 E1", u({0x4E00, 0x4E59, 0x3000, 0x20AC})},
      {"big5", "88 62 88 64 88 A3 88 A5", u({0xCA, 0x304, 0xCA, 0x30C, 0xEA, 0x304, 0xEA, 0x30C})},
      {"big5", "80 A4 7F A4", u({R, R, 0x7F, R})},
  };
  for (const auto& c : cases) check_decode(c);
}

TEST(WhatwgChinese, EncodeTable) {
  const EncodeCase cases[] = {
      {"gbk", u({0x554A, 0x20AC, 0xE9}), "B0 A1 80 A8 A6"},
      {"gbk", u({0x80}), nullptr, 0x80},
      {"gbk", u({0x1F600}), nullptr, 0x1F600},
      {"gb18030", u({0x20AC, 0x80, 0xFFFF, 0x10000, 0x10FFFF}),
       "A2 E3 81 30 81 30 84 31 A4 39 90 30 81 30 E3 32 9A 35"},
      {"gb18030", u({0xE7C7, 0xFE10, 0xE78D, 0x9FB4, 0xE81E}),
       "81 35 F4 37 A6 D9 A6 D9 FE 59 FE 59"},
      {"gb18030", u({0xE5E5}), nullptr, 0xE5E5},
      {"big5", u({0x4E00, 0x20AC, 'z'}), "A4 40 A3 E1 7A"},
      {"big5", u({0x2550}), "F9 F9"},      // the later of its two cells
      {"big5", u({0xCA}), nullptr, 0xCA},  // only in the supplement below A1
      {"big5", u({0x1F600}), nullptr, 0x1F600},
  };
  for (const auto& c : cases) check_encode(c);
}

TEST(WhatwgKorean, DecodeAndEncodeTables) {
  const DecodeCase decode[] = {
      {"euc-kr", "B0 A1 A1 A1 81 41 41", u({0xAC00, 0x3000, 0xAC02, 'A'})},
      {"euc-kr", "80 B0 30 B0", u({R, R, '0', R})},
  };
  for (const auto& c : decode) check_decode(c);
  const EncodeCase encode[] = {
      {"euc-kr", u({0xAC00, 0xAC02, 'a'}), "B0 A1 81 41 61"},
      {"euc-kr", u({0xE01}), nullptr, 0xE01},
  };
  for (const auto& c : encode) check_encode(c);
}

TEST(WhatwgEncode, FirstUnencodableCharacterIsNamed) {
  // Two unencodable characters: the error names the first, and no bytes come back.
  auto got = encode_text_file(u({'a', 0x65E5, 0x672C}), "windows-1252", Eol::Lf);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().get<AppError::Msg>()->text,
            "o caractere \"\xE6\x97\xA5\" não existe na codificação windows-1252 do arquivo; "
            "escolha outra codificação (ex.: UTF-8) na barra do editor");
}

// Whatever an encoder writes, its decoder reads back as the same character, except for the
// folds the standard's encoders make on purpose.
TEST(WhatwgRoundTrip, EveryEncodableCharacterDecodesBack) {
  struct Fold {
    char32_t from, to;
  };
  const Fold jis_folds[] = {{0xA5, 0x5C}, {0x203E, 0x7E}, {0x2212, 0xFF0D}};
  const Fold iso_2022_jp_folds[] = {{0x2212, 0xFF0D}};
  const Fold gb18030_folds[] = {
      {0xE78D, 0xFE10}, {0xE78E, 0xFE12}, {0xE78F, 0xFE11}, {0xE790, 0xFE13}, {0xE791, 0xFE14},
      {0xE792, 0xFE15}, {0xE793, 0xFE16}, {0xE794, 0xFE17}, {0xE795, 0xFE18}, {0xE796, 0xFE19},
      {0xE81E, 0x9FB4}, {0xE826, 0x9FB5}, {0xE82B, 0x9FB6}, {0xE82C, 0x9FB7}, {0xE832, 0x9FB8},
      {0xE843, 0x9FB9}, {0xE854, 0x9FBA}, {0xE864, 0x9FBB},
  };
  struct Case {
    const char* label;
    std::span<const Fold> folds;
    int min_encodable;  // a floor that a broken reverse table would miss
  } cases[] = {
      {"windows-1252", {}, 256},     {"iso-8859-15", {}, 256},
      {"macintosh", {}, 256},        {"windows-1250", {}, 250},
      {"koi8-r", {}, 256},           {"ibm866", {}, 256},
      {"windows-874", {}, 220},      {"windows-1255", {}, 240},
      {"windows-1258", {}, 256},     {"shift_jis", jis_folds, 7000},
      {"euc-jp", jis_folds, 7000},   {"iso-2022-jp", iso_2022_jp_folds, 7000},
      {"gbk", gb18030_folds, 21000}, {"gb18030", gb18030_folds, 63000},
      {"big5", {}, 13000},           {"euc-kr", {}, 17000},
  };
  for (const auto& c : cases) {
    int encodable = 0;
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      const std::string text = u({cp});
      auto bytes = encode_text_file(text, c.label, Eol::Lf);
      if (!bytes) continue;
      ++encodable;
      char32_t expect = cp;
      for (const auto& f : c.folds) {
        if (f.from == cp) expect = f.to;
      }
      auto back = decode_with_label(*bytes, c.label);
      ASSERT_TRUE(back.has_value());
      if (c.label == std::string("iso-2022-jp") && cp >= 0xFF61 && cp <= 0xFF9F) {
        // Half-width katakana come back as their full-width forms.
        EXPECT_EQ(back->size(), 3u);
        EXPECT_EQ(back->substr(0, 1), "\xE3") << std::hex << static_cast<unsigned>(cp);
        continue;
      }
      ASSERT_EQ(show_hex(*back), show_hex(u({expect})))
          << c.label << " U+" << std::hex << static_cast<unsigned>(cp) << " as "
          << show_hex(*bytes);
    }
    EXPECT_GE(encodable, c.min_encodable) << c.label;
  }
  // Above the BMP only gb18030 holds everything.
  for (char32_t cp : {0x10000u, 0x1F600u, 0x2A6D6u, 0x10FFFFu}) {
    auto bytes = encode_text_file(u({cp}), "gb18030", Eol::Lf);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 4u);
    EXPECT_EQ(*decode_with_label(*bytes, "gb18030"), u({cp}));
  }
}

}  // namespace
}  // namespace pallwyn::textcodec
