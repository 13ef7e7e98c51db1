#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "lib/error.hpp"

namespace pallwyn {
namespace {

// Restores Portuguese after each case so the flag never leaks between tests.
class ErrorTextTest : public ::testing::Test {
 protected:
  void TearDown() override { set_language("pt"); }
};

TEST_F(ErrorTextTest, ShownTextPerVariantAndLanguage) {
  const auto io = AppError::io(std::make_error_code(std::errc::permission_denied), "sem acesso");
  struct Case {
    AppError err;
    std::string pt, en;
  } cases[] = {
      {AppError::msg("já traduzida"), "já traduzida", "já traduzida"},
      {io, "Erro de E/S: sem acesso", "I/O error: sem acesso"},
      {AppError::json("expected value at line 1 column 1"),
       "JSON inválido: expected value at line 1 column 1",
       "Invalid JSON: expected value at line 1 column 1"},
      {AppError::vault_locked(), "O cofre está bloqueado", "The vault is locked"},
      {AppError::bad_password(), "Senha incorreta ou arquivo corrompido",
       "Wrong password or corrupted file"},
      {AppError::cancelled(), "Transferência cancelada", "Transfer cancelled"},
      // Library prefixes stay as they are in both languages.
      {AppError::ssh("Access denied"), "SSH: Access denied", "SSH: Access denied"},
      {AppError::sftp("No such file"), "SFTP: No such file", "SFTP: No such file"},
      {AppError::window_shell("no window"), "window shell: no window", "window shell: no window"},
  };
  for (const auto& c : cases) {
    set_language("pt");
    EXPECT_EQ(error_text(c.err), c.pt) << debug_app_error(c.err);
    set_language("en");
    EXPECT_EQ(error_text(c.err), c.en) << debug_app_error(c.err);
    // The display text never follows the language.
    EXPECT_EQ(display_app_error(c.err), c.pt) << debug_app_error(c.err);
  }
}

TEST_F(ErrorTextTest, FtpDetailIsTranslatedInsideTheUntranslatedPrefix) {
  FtpError empty_reply{FtpError::Kind::Reply, {}, "  \r\n", "ServiceNotAvailable"};
  FtpError reply{FtpError::Kind::Reply, {}, " 550 No such file\r\n", "FileUnavailable"};
  FtpError connect{FtpError::Kind::Connect, {{}, "Connection refused"}, "", ""};
  set_language("en");
  EXPECT_EQ(error_text(AppError::ftp(empty_reply)),
            "FTP: unexpected server response (ServiceNotAvailable)");
  EXPECT_EQ(error_text(AppError::ftp(reply)), "FTP: 550 No such file");
  EXPECT_EQ(error_text(AppError::ftp(connect)), "FTP: connection failed: Connection refused");
  set_language("pt");
  EXPECT_EQ(error_text(AppError::ftp(connect)), "FTP: falha na conexão: Connection refused");
}

TEST_F(ErrorTextTest, LanguageFlagOnlyForExactEn) {
  for (const char* lang : {"pt", "EN", "en-US", "", " en"}) {
    set_language("en");
    set_language(lang);
    EXPECT_FALSE(language_is_english()) << lang;
    EXPECT_EQ(translate("O cofre está bloqueado"), "O cofre está bloqueado") << lang;
  }
  set_language("en");
  EXPECT_EQ(translate("O cofre está bloqueado"), "The vault is locked");
  EXPECT_EQ(translate("O cofre está bloqueado "), "O cofre está bloqueado ");
  // A filled text is no catalogue key.
  EXPECT_EQ(translate("Erro de E/S: x"), "Erro de E/S: x");
}

TEST(FillPlaceholders, FillsInOrderAndKeepsTheRest) {
  struct Case {
    std::string tmpl;
    std::vector<std::string> values;
    std::string out;
  } cases[] = {
      {"{} e {}", {"a"}, "a e {}"},
      {"sem marcas", {"a", "b"}, "sem marcas"},
      {"{}{}", {"1", "2", "3"}, "12"},
      {"{x} {} {{}}", {"v"}, "{x} v {{}}"},
      {"{}", {"{}"}, "{}"},  // a value is never re-scanned
  };
  for (const auto& c : cases) {
    std::string out;
    switch (c.values.size()) {
      case 1:
        out = fill_placeholders(c.tmpl, {c.values[0]});
        break;
      case 2:
        out = fill_placeholders(c.tmpl, {c.values[0], c.values[1]});
        break;
      default:
        out = fill_placeholders(c.tmpl, {c.values[0], c.values[1], c.values[2]});
        break;
    }
    EXPECT_EQ(out, c.out) << c.tmpl;
  }
  EXPECT_EQ(tr("porta {} de {}", 22, std::string("host")), "porta 22 de host");
}

// The kind the page decides on: set where the error is raised, implied by a variant, kept
// through a wrapping text, and named by stable words.
TEST_F(ErrorTextTest, KindsAreImpliedSetAndKeptThroughWrapping) {
  struct Case {
    AppError err;
    std::string_view kind;
  } cases[] = {
      {AppError::msg("x"), "other"},
      {AppError::ssh("Access denied"), "other"},
      {AppError::vault_locked(), "vault_locked"},
      {AppError::bad_password(), "bad_password"},
      {AppError::cancelled(), "cancelled"},
      {AppError::msg("recusada").with_kind(ErrorKind::AuthRefused), "auth_refused"},
      {AppError::msg("t").with_kind(ErrorKind::Timeout), "timeout"},
      {AppError::msg("k").with_kind(ErrorKind::HostKeyRejected), "host_key_rejected"},
      {AppError::msg("p").with_kind(ErrorKind::PasswordMissing), "password_missing"},
      {AppError::msg("c").with_kind(ErrorKind::UnknownCommand), "unknown_command"},
      {AppError::msg("r").with_kind(ErrorKind::AuthRefused).wrapped("jump host j: r"),
       "auth_refused"},
      {AppError::vault_locked().wrapped("a: O cofre está bloqueado"), "vault_locked"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_kind_name(c.err.kind()), c.kind) << debug_app_error(c.err);
  }
  const auto wrapped = AppError::msg("r").with_kind(ErrorKind::AuthRefused).wrapped("j: r");
  EXPECT_EQ(error_text(wrapped), "j: r");
}

}  // namespace
}  // namespace pallwyn
