// System error texts follow the window's language, whatever the desktop's locale says.
#include "lib/system_error.hpp"

#include <gtest/gtest.h>
#include <locale.h>

#include <cerrno>
#include <cstring>

#include "i18n/translate.hpp"

namespace pallwyn {
namespace {

class SystemErrorTest : public ::testing::Test {
 protected:
  void TearDown() override { set_language("pt"); }
};

TEST_F(SystemErrorTest, TextsComeFromTheNumberInTheWindowsLanguage) {
  struct Case {
    int err;
    const char* pt;
    const char* en;
  } cases[] = {
      {ECONNREFUSED, "Conexão recusada", "Connection refused"},
      {EHOSTUNREACH, "Host inalcançável", "No route to host"},
      {ENOENT, "Arquivo ou pasta inexistente", "No such file or directory"},
  };
  for (const auto& c : cases) {
    set_language("pt");
    EXPECT_EQ(system_error_text(c.err), c.pt);
    set_language("en");
    EXPECT_EQ(system_error_text(c.err), c.en);
  }
  // A number outside the table: the C library's text of the "C" locale.
  EXPECT_EQ(system_error_text(EDOM), "Numerical argument out of domain");
}

// A driver's sentence keeps its words and its line breaks; only the system's part changes.
TEST_F(SystemErrorTest, TheSystemPartOfADriversSentenceIsTranslated) {
  const std::string driver =
      "connection to server at \"127.0.0.1\", port 54330 failed: " +
      std::string(std::strerror(ECONNREFUSED)) +
      "\n\tIs the server running on that host and accepting TCP/IP connections?";
  set_language("pt");
  EXPECT_EQ(with_system_texts_translated(driver),
            "connection to server at \"127.0.0.1\", port 54330 failed: Conexão recusada"
            "\n\tIs the server running on that host and accepting TCP/IP connections?");
  set_language("en");
  EXPECT_EQ(with_system_texts_translated("SSH: Conexão recusada"), "SSH: Connection refused")
      << "a text in the other language of the table is brought to this one";
  EXPECT_EQ(with_system_texts_translated("nothing of the system here"),
            "nothing of the system here");
}

}  // namespace
}  // namespace pallwyn
