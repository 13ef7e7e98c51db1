// An SSH terminal in the English window against OpenSSH on loopback: a password the server
// refuses is asked for again on Enter, never sent again unasked (sshd's count of failed
// passwords rises once per password typed), and the right one then opens the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/e2e_workspace.hpp"
#include "harness/page.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

std::size_t failed_passwords(const Sshd& sshd) {
  const std::string log = sshd.log();
  std::size_t n = 0;
  for (auto at = log.find("Failed password for"); at != std::string::npos;
       at = log.find("Failed password for", at + 1))
    ++n;
  return n;
}

std::string terminal_holds(const std::string& needle) {
  return "return !!document.querySelector('.terminal-host')?.terminalText.includes(" +
         Json(needle).dump() + ");";
}

TEST(TerminalRefusalEndToEnd, EnterAfterARefusedPasswordAsksAgainInEnglish) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  const auto& account = ssh_test_account();
  TempDir data;
  const Json connection = test_account_connection("c-ssh", "refusal-e2e", sshd.port());
  write_e2e_workspace(data.path(), Json::array({connection}));

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.resize(1280, 800));
  // English whatever the browser prefers.
  ASSERT_DONE(
      page.wait("return document.readyState === 'complete' && "
                "!!document.querySelector('#lock-password')"));
  ASSERT_DONE(page.js("localStorage.setItem('pallwyn.lang', 'en'); return true;"));
  ASSERT_DONE(page.reload());
  ASSERT_DONE(page.pass_lock_screen());
  ASSERT_DONE(page.wait_true("document.documentElement.lang.startsWith('en')"));

  // A wrong password, then the unknown host key accepted: one refusal on the server.
  ASSERT_DONE(page.double_click("[data-kind='connection'][data-node-id='c-ssh']"));
  ASSERT_DONE(page.type("#prompt-dialog input[type='password']", "not-the-password"));
  ASSERT_DONE(page.click("#prompt-dialog button[type='submit']"));
  ASSERT_DONE(page.click("#hostkey-prompt .dialog-footer button.primary"));
  ASSERT_DONE(page.wait(terminal_holds("authentication refused for " + account.user), 60));
  ASSERT_DONE(page.wait(terminal_holds("Press Enter to type the password again."), 10));
  EXPECT_EQ(failed_passwords(sshd), 1u) << sshd.log();

  // Enter asks for the password; nothing goes to the server until it is typed.
  ASSERT_DONE(page.click(".terminal-pane .xterm"));
  ASSERT_DONE(page.keys({"\xEE\x80\x87"}));
  ASSERT_DONE(page.wait_for("#prompt-dialog input[type='password']"));
  EXPECT_EQ(failed_passwords(sshd), 1u) << sshd.log();

  // Another wrong one counts once more, and Enter asks again.
  ASSERT_DONE(page.type("#prompt-dialog input[type='password']", "still-wrong"));
  ASSERT_DONE(page.click("#prompt-dialog button[type='submit']"));
  ASSERT_DONE(
      page.wait_true("document.querySelector('.terminal-host')?.terminalText"
                     ".split('Press Enter to type the password again.').length === 3",
                     60));
  EXPECT_EQ(failed_passwords(sshd), 2u) << sshd.log();
  ASSERT_DONE(page.click(".terminal-pane .xterm"));
  ASSERT_DONE(page.keys({"\xEE\x80\x87"}));
  ASSERT_DONE(page.type("#prompt-dialog input[type='password']", account.password));
  ASSERT_DONE(page.click("#prompt-dialog button[type='submit']"));

  // The right one opens the session: a command typed in the terminal answers.
  ASSERT_DONE(page.wait_true("!document.querySelector('#prompt-dialog')", 10));
  ASSERT_DONE(page.click(".terminal-pane .xterm"));
  bool answered = false;
  for (int i = 0; i < 20 && !answered; ++i) {
    ASSERT_DONE(page.key_text("echo ok-$((40+2))\n"));
    answered = page.wait(terminal_holds("ok-42"), 3).has_value();
  }
  EXPECT_TRUE(answered);
  EXPECT_EQ(failed_passwords(sshd), 2u) << sshd.log();
}

}  // namespace
}  // namespace pallwyn::test
