// The small codecs of the VNC client: the DES key of VNC Authentication, Latin-1 cut text,
// and the client messages byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vnc/des_auth.hpp"
#include "vnc/latin1.hpp"
#include "vnc/messages.hpp"
#include "vnc/vnc_error.hpp"

namespace pallwyn::vnc {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(VncAuth, KeyTakesEightBytesPaddedWithZeroEachBitReversed) {
  struct Row {
    std::string password;
    std::array<std::uint8_t, 8> key;
  };
  const std::vector<Row> rows = {
      // 'a' 0x61 = 01100001 -> 10000110 = 0x86, 'b' 0x62 -> 0x46, 'c' 0x63 -> 0xC6.
      {"abc", {0x86, 0x46, 0xC6, 0, 0, 0, 0, 0}},
      // Ten characters: the last two are not used.
      {"abcabcabXY", {0x86, 0x46, 0xC6, 0x86, 0x46, 0xC6, 0x86, 0x46}},
      {"", {0, 0, 0, 0, 0, 0, 0, 0}},
      {std::string("\x01\x80\xff\x0f", 4), {0x80, 0x01, 0xff, 0xf0, 0, 0, 0, 0}},
  };
  for (const auto& r : rows) EXPECT_EQ(vnc_des_key(r.password), r.key) << r.password;
}

TEST(VncAuth, EncryptsLikeTheDesReferenceExample) {
  // The classic DES worked example: key 133457799BBCDFF1, plaintext 0123456789ABCDEF gives
  // 85E813540F0AB405. The password whose reversed bytes are that key is C8 2C EA 9E D9 3D FB 8F.
  const std::string password("\xC8\x2C\xEA\x9E\xD9\x3D\xFB\x8F", 8);
  const std::array<std::uint8_t, 8> key = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  ASSERT_EQ(vnc_des_key(password), key);
  const std::array<std::uint8_t, 16> challenge = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                                  0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  auto response = vnc_auth_response(password, challenge);
  ASSERT_TRUE(response) << error_text(response.error());
  // Two independent blocks: the same plaintext twice gives the same ciphertext twice.
  const std::array<std::uint8_t, 16> expected = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05,
                                                 0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};
  EXPECT_EQ(*response, expected);
}

TEST(VncCutText, Latin1ToUtf8AndBack) {
  Bytes all;
  for (int i = 1; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  const std::string utf8 = latin1_to_utf8(all);
  EXPECT_EQ(utf8_to_latin1(utf8), std::string(all.begin(), all.end()));
  EXPECT_EQ(latin1_to_utf8(Bytes{'g', 'r', 0xFC, 0xDF, 'e'}), "grüße");

  struct Row {
    std::string utf8;
    std::string latin1;
  };
  const std::vector<Row> rows = {
      {"grüße",
       "gr\xFC\xDF"
       "e"},
      {"5 €", "5 ?"},           // above U+00FF
      {"a😀b", "a?b"},           // four bytes
      {"a\xC3", "a?"},          // cut sequence
      {"\xC0\xAF!", "?!"},      // overlong
      {"\xED\xA0\x80x", "?x"},  // surrogate
      {"\xFF\xFEz", "??z"},     // not UTF-8 at all
      {"\xC3\xA9\xC3", "\xE9?"},
      {"\xE0\x80\x80z", "?z"},    // overlong three-byte form: one '?'
      {"\xF4\x90\x80\x80", "?"},  // above U+10FFFF
      {"\xE2\x82z", "?z"},        // cut by a letter, which is kept
      {"\x80\xBF"
       "a",
       "??a"},                  // stray continuation bytes
      {"\xF8\x88\x80", "???"},  // five-byte lead
  };
  for (const auto& r : rows) EXPECT_EQ(utf8_to_latin1(r.utf8), r.latin1) << r.utf8;
}

TEST(VncMessages, ClientMessagesByteForByte) {
  EXPECT_EQ(encode_set_pixel_format(PixelFormat{}),
            (Bytes{0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 0, 8, 16, 0, 0, 0}));
  EXPECT_EQ(encode_set_encodings(kDefaultEncodings),
            (Bytes{2, 0, 0, 7, 0, 0, 0, 7, 0,    0,    0,    16,   0,    0,    0,    15,
                   0, 0, 0, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x11, 0xFF, 0xFF, 0xFF, 0x21}));
  EXPECT_EQ(encode_update_request(true, Rect{1, 2, 1024, 768}),
            (Bytes{3, 1, 0, 1, 0, 2, 4, 0, 3, 0}));
  EXPECT_EQ(encode_key_event(0xFFFFFFFF, false), (Bytes{4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(encode_key_event(0xFF0D, true), (Bytes{4, 1, 0, 0, 0, 0, 0xFF, 0x0D}));
  EXPECT_EQ(encode_pointer_event(300, 2, 0x05), (Bytes{5, 5, 1, 44, 0, 2}));
}

TEST(VncMessages, ClientCutTextIsLatin1WithLfLineEndsAndAtMostOneMebibyte) {
  EXPECT_EQ(encode_client_cut_text("é\r\nx\ry"),
            (Bytes{6, 0, 0, 0, 0, 0, 0, 5, 0xE9, '\n', 'x', '\r', 'y'}));
  const std::string limit(kMaxClientCutText, 'a');
  auto at_limit = encode_client_cut_text(limit);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), 8 + kMaxClientCutText);
  EXPECT_FALSE(encode_client_cut_text(limit + "a"));
}

TEST(VncErrors, LoginFailuresGiveTheUserTheirTexts) {
  struct Row {
    VncError error;
    std::string text;
  };
  const std::vector<Row> rows = {
      {VncError::of(VncErrorKind::NoPassword),
       "o servidor VNC pede senha: informe a senha da conexão"},
      {VncError::of(VncErrorKind::AuthRejected), "autenticação recusada: senha VNC incorreta"},
      {VncError::with_text("Authentication failure"),
       "autenticação recusada: senha VNC incorreta (Authentication failure)"},
      {VncError::with_text("Wrong PASSWORD"),
       "autenticação recusada: senha VNC incorreta (Wrong PASSWORD)"},
      {VncError::with_text("Too many connections"), "Too many connections"},
      // Neither None nor VNC Authentication offered: no wrong-password text for it.
      {VncError::of(VncErrorKind::NoSupportedSecurity),
       "Security type apart from Vnc Auth has not been implemented"},
      {VncError::of(VncErrorKind::NoEncoding), "VNC: No VNC encoding selected"},
      {VncError{VncErrorKind::UnknownSecurityType, {}, 16}, "VNC: Unknown VNC security type: 16"},
      {VncError::of(VncErrorKind::Connect), "VNC: Connect error with unknown reason"},
      {VncError::of(VncErrorKind::UnknownPixelFormat), "VNC: Unknown pixel format"},
      {VncError::of(VncErrorKind::UnknownMessage), "VNC: Unknown server message"},
      {VncError::of(VncErrorKind::ImageData), "VNC: Image data cannot be decoded correctly"},
      {VncError::of(VncErrorKind::NotRunning),
       "VNC: The VNC client isn't started. Or it is already closed"},
      {VncError::io("Connection reset by peer"), "VNC: Connection reset by peer"},
  };
  for (const auto& r : rows) EXPECT_EQ(display_app_error(login_failure(r.error)), r.text);
}

}  // namespace
}  // namespace pallwyn::vnc
