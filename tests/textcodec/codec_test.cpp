#include "textcodec/codec.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_bytes.hpp"

namespace pallwyn::textcodec {
namespace {

using test::hex;
using test::show_hex;
using test::u;

std::string msg_of(const AppError& e) {
  const auto* m = e.get<AppError::Msg>();
  return m ? m->text : "(not a Msg)";
}

const std::string kBinary = "arquivo binário: o editor de texto não abre este tipo de arquivo";

TEST(DecodeTextFile, DetectsEncodingWithoutLabel) {
  struct Case {
    std::string bytes;
    std::string text;
    const char* encoding;
  } cases[] = {
      {"", "", "utf-8"},
      {"plain", "plain", "utf-8"},
      {hex("EF BB BF 41 FF"), u({'A', 0xFFFD}), "utf-8-bom"},
      {hex("EF BB BF"), "", "utf-8-bom"},
      {hex("EF BB"), u({0xEF, 0xBB}), "latin1"},
      {hex("41 E9 42"), u({'A', 0xE9, 'B'}), "latin1"},
      {hex("80"), u({0x80}), "latin1"},
      {hex("C3 A9"), u({0xE9}), "utf-8"},
      // A byte-order mark skips the binary check.
      {hex("FF FE 41 00 00 D8 42 00"), u({'A', 0xFFFD, 'B'}), "utf-16le"},
      {hex("FE FF 00 41 D8 3D DE 00"), u({'A', 0x1F600}), "utf-16be"},
      {hex("FF FE"), "", "utf-16le"},
  };
  for (const auto& c : cases) {
    auto got = decode_text_file(c.bytes, 7, std::nullopt);
    ASSERT_TRUE(got.has_value()) << show_hex(c.bytes);
    EXPECT_EQ(show_hex(got->text), show_hex(c.text)) << show_hex(c.bytes);
    EXPECT_EQ(got->encoding, c.encoding) << show_hex(c.bytes);
    EXPECT_EQ(got->mtime, 7u);
  }
}

TEST(DecodeTextFile, NulInFirst8KiBIsBinaryUnlessLabelled) {
  auto nul = decode_text_file(std::string(1, '\0'), std::nullopt, std::nullopt);
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(msg_of(nul.error()), kBinary);

  for (const char* label : {"utf-8", "latin1", "windows-1252", "utf-16le"}) {
    auto labelled = decode_text_file(std::string(label == std::string("utf-16le") ? 2 : 1, '\0'),
                                     std::nullopt, label);
    ASSERT_TRUE(labelled.has_value()) << label;
    EXPECT_EQ(labelled->text, std::string(1, '\0')) << label;
    EXPECT_EQ(labelled->encoding, label);
  }

  // UTF-16 without a mark is binary here.
  auto utf16 = decode_text_file(hex("41 00 42 00"), std::nullopt, std::nullopt);
  ASSERT_FALSE(utf16.has_value());

  std::string late(8192, 'a');
  late += '\0';
  late += "\xC3\xA9";
  auto accepted = decode_text_file(late, std::nullopt, std::nullopt);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->encoding, "utf-8");
  EXPECT_EQ(accepted->text, late);

  std::string edge(8191, 'a');
  edge += '\0';
  EXPECT_FALSE(decode_text_file(edge, std::nullopt, std::nullopt).has_value());
}

TEST(DecodeTextFile, LineEndStyleAndNormalisation) {
  struct Case {
    std::string in;
    Eol eol;
    std::string text;
  } cases[] = {
      {"a\r\nb\r\nc\n", Eol::Crlf, "a\nb\nc\n"},
      {"a\r\nb\nc", Eol::Lf, "a\nb\nc"},    // a tie of pairs and lone LFs is not CRLF
      {"a\r\nb\rc", Eol::Crlf, "a\nb\nc"},  // a tie of pairs and lone CRs is CRLF
      {"a\rb\nc", Eol::Lf, "a\nb\nc"},
      {"a\rb\rc", Eol::Cr, "a\nb\nc"},
      {"a\r\r\nb", Eol::Crlf, "a\n\nb"},
      {"a\r\rb\r\n", Eol::Cr, "a\n\nb\n"},
      {"no line end", Eol::Lf, "no line end"},
      {"\r", Eol::Cr, "\n"},
      {"\n\r", Eol::Lf, "\n\n"},
  };
  for (const auto& c : cases) {
    auto got = decode_text_file(c.in, std::nullopt, std::nullopt);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->eol, c.eol) << show_hex(c.in);
    EXPECT_EQ(got->text, c.text) << show_hex(c.in);
  }
  // Line ends are counted on the decoded text: UTF-16 CR LF is one pair.
  auto utf16 = decode_text_file(hex("FF FE 61 00 0D 00 0A 00 62 00"), std::nullopt, std::nullopt);
  ASSERT_TRUE(utf16.has_value());
  EXPECT_EQ(utf16->eol, Eol::Crlf);
  EXPECT_EQ(utf16->text, "a\nb");
}

TEST(DecodeWithLabel, OwnLabels) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"utf-8", hex("EF BB BF 41 C3"), u({'A', 0xFFFD})},
      {"utf-8-bom", hex("41"), "A"},
      {"utf-8", hex("EF BB"), u({0xFFFD})},
      {"latin1", hex("80 9F FF"), u({0x80, 0x9F, 0xFF})},
      {"utf-16le", hex("FF FE 41 00 42"), "A"},  // an odd last byte is ignored
      {"utf-16le", hex("00 D8 41 00"), u({0xFFFD, 'A'})},
      {"utf-16le", hex("3D D8"), u({0xFFFD})},
      {"utf-16le", hex("FE FF 41 00"), u({0xFFFE, 'A'})},  // the other order's mark stays
      {"utf-16be", hex("FE FF 00 E9 D8 3D DE 00"), u({0xE9, 0x1F600})},
      {"utf-16be", hex("00"), ""},
  };
  for (const auto& c : cases) {
    auto got = decode_with_label(c.bytes, c.label);
    ASSERT_TRUE(got.has_value()) << c.label;
    EXPECT_EQ(show_hex(*got), show_hex(c.text)) << c.label << ": " << show_hex(c.bytes);
  }
}

TEST(DecodeWithLabel, OtherSpellingsGoToTheConverter) {
  // Not the own "latin1": the standard's label, which names windows-1252.
  auto spaced = decode_text_file(hex("80"), std::nullopt, " latin1 ");
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(spaced->text, u({0x20AC}));
  EXPECT_EQ(spaced->encoding, " latin1 ");
  // "UTF-8" is the converter's UTF-8, which keeps the mark.
  auto upper = decode_text_file(hex("EF BB BF 41"), std::nullopt, "UTF-8");
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(upper->text, u({0xFEFF, 'A'}));

  for (const char* label : {"", "klingon", " utf-9"}) {
    auto got = decode_text_file("x", std::nullopt, label);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(msg_of(got.error()), std::string("codificação desconhecida: ") + label);
  }
}

TEST(EncodeTextFile, LineEnds) {
  struct Case {
    std::string text;
    Eol eol;
    std::string bytes;
  } cases[] = {
      {"a\nb", Eol::Crlf, "a\r\nb"},     {"a\r\nb", Eol::Crlf, "a\r\nb"},
      {"a\r\nb\nc", Eol::Cr, "a\rb\rc"}, {"a\rb", Eol::Lf, "a\rb"},
      {"a\rb\n", Eol::Crlf, "a\rb\r\n"}, {"\n\n", Eol::Crlf, "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    auto got = encode_text_file(c.text, "utf-8", c.eol);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.bytes) << show_hex(c.text);
  }
}

TEST(EncodeTextFile, OwnLabels) {
  struct Case {
    std::string text;
    const char* label;
    Eol eol;
    std::string bytes;
  } cases[] = {
      {"", "utf-16le", Eol::Lf, hex("FF FE")},
      {"", "utf-16be", Eol::Lf, hex("FE FF")},
      {"", "utf-8-bom", Eol::Lf, hex("EF BB BF")},
      {"", "utf-8", Eol::Lf, ""},
      {u({0xE9}), "utf-16be", Eol::Lf, hex("FE FF 00 E9")},
      {u({0x1F600}), "utf-16le", Eol::Lf, hex("FF FE 3D D8 00 DE")},
      {u({0xE9, 0x80}), "latin1", Eol::Lf, hex("E9 80")},
      {"a\nb", "utf-16le", Eol::Crlf, hex("FF FE 61 00 0D 00 0A 00 62 00")},
      {u({0x20AC}), "windows-1252", Eol::Lf, hex("80")},
  };
  for (const auto& c : cases) {
    auto got = encode_text_file(c.text, c.label, c.eol);
    ASSERT_TRUE(got.has_value()) << c.label;
    EXPECT_EQ(show_hex(*got), show_hex(c.bytes)) << c.label << ": " << show_hex(c.text);
  }
}

TEST(EncodeTextFile, RefusesWhatTheEncodingCannotHold) {
  auto euro = encode_text_file(u({'a', 0x20AC}), "latin1", Eol::Lf);
  ASSERT_FALSE(euro.has_value());
  EXPECT_EQ(msg_of(euro.error()),
            "o caractere \"\xE2\x82\xAC\" não existe na codificação latin1 do arquivo; escolha "
            "outra codificação (ex.: UTF-8) na barra do editor");

  auto unknown = encode_text_file("a", "UTF-9", Eol::Lf);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(msg_of(unknown.error()), "codificação desconhecida: UTF-9");
}

TEST(FileTooLargeError, RoundsUpToWholeMebibytes) {
  struct Case {
    std::uint64_t size;
    const char* mb;
  } cases[] = {{10'485'761, "11"}, {11'534'336, "11"}, {11'534'337, "12"}, {1, "1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(msg_of(file_too_large_error(c.size)),
              std::string("arquivo grande demais para o editor (") + c.mb +
                  " MB; máximo 10 MB). Use \"Editar no computador\" ou baixe o arquivo.")
        << c.size;
  }
}

TEST(TextFileJson, KeysInOrderAndEolTags) {
  TextFile file{"x", "utf-8", Eol::Crlf, std::nullopt};
  EXPECT_EQ(to_json(file).dump(), R"({"text":"x","encoding":"utf-8","eol":"crlf","mtime":null})");
  file.mtime = 1'700'000'000;
  EXPECT_EQ(to_json(file)["mtime"], 1'700'000'000u);
  EXPECT_EQ(parse_eol("cr"), Eol::Cr);
  EXPECT_EQ(parse_eol("CRLF"), std::nullopt);
  EXPECT_EQ(eol_name(Eol::Lf), "lf");
}

}  // namespace
}  // namespace pallwyn::textcodec
