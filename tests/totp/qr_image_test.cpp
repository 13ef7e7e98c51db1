#include "totp/qr_image.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "lib/error.hpp"

namespace pallwyn::totp {
namespace {

using pallwyn::test::TempDir;

constexpr const char* kKey =
    "otpauth://totp/ACME%20Co:alice@example.com?secret=JBSWY3DPEHPK3PXP"
    "&issuer=ACME%20Co&algorithm=SHA256&digits=8&period=60";
constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kQrencode = "/usr/bin/qrencode";

std::string outcome(const Result<std::string>& r) {
  return r ? "text: " + *r : "error: " + error_text(r.error());
}

// Pictures made by the real tools in a fresh folder.
class QrFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::require_program(kQrencode, "qrencode"));
    ASSERT_TRUE(test::require_program(kConvert, "imagemagick"));
  }
  std::filesystem::path qr(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    std::string out;
    EXPECT_EQ(
        test::run_program({kQrencode, "-t", "PNG", "-s", "6", "-m", "4", "-o", path, text}, &out),
        0)
        << out;
    return path;
  }
  std::filesystem::path convert(const std::vector<std::string>& args, const std::string& name) {
    std::vector<std::string> argv{kConvert};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto path = dir_ / name;
    argv.push_back(path.string());
    std::string out;
    EXPECT_EQ(test::run_program(argv, &out), 0) << out;
    return path;
  }
  TempDir dir_;
};

TEST_F(QrFixtures, ReadsPngAndJpegByContentAndGivesTheTextAsDecoded) {
  const auto png = qr("key.png", kKey);
  const auto jpeg = convert({png.string(), "-quality", "85"}, "key.jpeg");
  // The name says JPEG, the bytes say PNG.
  std::filesystem::copy_file(png, dir_ / "really-png.jpg");
  std::filesystem::copy_file(jpeg, dir_ / "really-jpeg.png");
  const std::string expected = std::string("text: ") + kKey;
  EXPECT_EQ(outcome(totp_from_qr_image(png)), expected);
  EXPECT_EQ(outcome(totp_from_qr_image(jpeg)), expected);
  EXPECT_EQ(outcome(totp_from_qr_image(dir_ / "really-png.jpg")), expected);
  EXPECT_EQ(outcome(totp_from_qr_image(dir_ / "really-jpeg.png")), expected);

  // A grey JPEG, a palette PNG and a PNG with a transparent background read the same.
  const auto grey = convert({png.string(), "-colorspace", "Gray", "-quality", "90"}, "grey.jpg");
  ASSERT_EQ(test::run_program({kConvert, png.string(), "PNG8:" + (dir_ / "p.png").string()}), 0);
  const auto transparent = convert({png.string(), "-transparent", "white"}, "alpha.png");
  EXPECT_EQ(outcome(totp_from_qr_image(grey)), expected);
  EXPECT_EQ(outcome(totp_from_qr_image(dir_ / "p.png")), expected);
  EXPECT_EQ(outcome(totp_from_qr_image(transparent)), expected);

  // A bare key comes back untrimmed, exactly as the symbol holds it.
  EXPECT_EQ(outcome(totp_from_qr_image(qr("bare.png", " jbsw y3dp ehpk 3pxp "))),
            "text:  jbsw y3dp ehpk 3pxp ");
}

TEST_F(QrFixtures, RefusesWhatItCannotOpenOrRead) {
  const auto png = qr("key.png", kKey);
  const auto gif = convert({png.string()}, "key.gif");
  const auto webp = convert({png.string(), "-define", "webp:lossless=true"}, "key.webp");
  std::filesystem::copy_file(gif, dir_ / "gif-named.png");
  test::write_file(dir_ / "text.png", "not a picture at all");
  test::write_file(dir_ / "empty.png", "");
  // A PNG cut off in the middle of its data.
  const std::string whole = test::read_file(png);
  test::write_file(dir_ / "cut.png", whole.substr(0, whole.size() / 2));
  const auto blank = convert({"-size", "300x300", "xc:white"}, "blank.png");
  // Finder patterns intact, the data area painted over beyond what correction can mend.
  const auto damaged =
      convert({png.string(), "-fill", "gray50", "-draw", "rectangle 60,60 300,300"}, "damaged.png");

  const std::string cannot_open = "error: não consegui abrir essa imagem";
  const std::string no_code = "error: não encontrei um QR code nessa imagem";
  EXPECT_EQ(outcome(totp_from_qr_image(gif)), cannot_open);
  EXPECT_EQ(outcome(totp_from_qr_image(webp)), cannot_open);
  EXPECT_EQ(outcome(totp_from_qr_image(dir_ / "gif-named.png")), cannot_open);
  EXPECT_EQ(outcome(totp_from_qr_image(dir_ / "text.png")), cannot_open);
  EXPECT_EQ(outcome(totp_from_qr_image(dir_ / "empty.png")), cannot_open);
  EXPECT_EQ(outcome(totp_from_qr_image(dir_ / "cut.png")), cannot_open);
  EXPECT_EQ(outcome(totp_from_qr_image(blank)), no_code);
  EXPECT_EQ(outcome(totp_from_qr_image(damaged)), no_code);
  ASSERT_EQ(::mkfifo((dir_ / "fifo.png").c_str(), 0600), 0);
  EXPECT_EQ(outcome(totp_from_qr_image(dir_ / "fifo.png")), cannot_open);  // and no hang
  EXPECT_EQ(outcome(totp_from_qr_image(dir_.path())),
            "error: Erro de E/S: Is a directory: " + dir_.path().string());
  EXPECT_EQ(outcome(totp_from_qr_image(dir_ / "missing.png")),
            "error: Erro de E/S: No such file or directory: " + (dir_ / "missing.png").string());
  EXPECT_EQ(outcome(totp_from_qr_image(qr("hotp.png", "otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP"))),
            "error: só há suporte a autenticador por tempo (TOTP)");
}

TEST_F(QrFixtures, TakesTheFirstSymbolItReadsEvenWhenALaterOneHoldsAKey) {
  const auto web = qr("web.png", "https://example.com/login");
  const auto key = qr("key.png", kKey);
  const auto both = convert({web.string(), key.string(), "+append"}, "both.png");
  const auto texts = [&] {
    const std::string bytes = test::read_file(both);
    auto image = decode_grey_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return image ? read_qr_texts(*image) : std::vector<std::string>{};
  }();
  ASSERT_EQ(texts.size(), 2u);
  // Whichever the reader lists first decides the answer.
  const bool web_first = texts[0].starts_with("https://");
  EXPECT_EQ(outcome(totp_from_qr_image(both)),
            web_first ? "error: chave do autenticador inválida (use a chave em texto ou o link "
                        "otpauth://)"
                      : std::string("text: ") + kKey);
  EXPECT_TRUE(web_first) << "the reader lists the right-hand symbol first; the fixture no longer "
                            "shows a refused first symbol";
}

// A PNG whose header claims 60000 × 60000 pixels: refused from the header, before any pixel
// buffer is made.
std::string huge_png_header() {
  const auto crc32 = [](std::string_view data) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  const auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  const auto chunk = [&](std::string_view type, const std::string& body) {
    const std::string typed = std::string(type) + body;
    return be32(static_cast<std::uint32_t>(body.size())) + typed + be32(crc32(typed));
  };
  const std::string ihdr = be32(60000) + be32(60000) + std::string{8, 0, 0, 0, 0};
  // One zlib stream of a few zero rows; the rest is missing.
  const std::string idat{"\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
         chunk("IEND", "");
}

TEST_F(QrFixtures, RefusesPicturesLargerThanTheCap) {
  test::write_file(dir_ / "bomb.png", huge_png_header());
  EXPECT_EQ(outcome(totp_from_qr_image(dir_ / "bomb.png")),
            "error: não consegui abrir essa imagem");
  // The cap applies to JPEG too; a small cap shows it on an ordinary picture.
  const auto png = qr("key.png", kKey);
  const auto jpeg = convert({png.string()}, "key.jpg");
  EXPECT_EQ(outcome(totp_from_qr_image(jpeg, 1000)), "error: não consegui abrir essa imagem");
  EXPECT_EQ(outcome(totp_from_qr_image(png, 1000)), "error: não consegui abrir essa imagem");
}

}  // namespace
}  // namespace pallwyn::totp
