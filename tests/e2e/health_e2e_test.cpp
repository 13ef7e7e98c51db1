// The server health pane in the real window: opened from an SSH connection's menu in the
// tree, it samples this machine through the test sshd and shows its processor count.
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

TEST(HealthEndToEnd, ThePaneShowsThisMachinesCores) {
  const auto& account = ssh_test_account();
  ASSERT_FALSE(account.user.empty());
  TempDir data, keys;
  const fs::path key = keys.path() / "id_ed25519";
  make_key(key);
  SshdOptions options;
  options.authorized_keys = {read_file(fs::path(key.string() + ".pub"))};
  Sshd sshd(options);
  ASSERT_TRUE(sshd.ok()) << sshd.log();
  std::string nproc;
  ASSERT_EQ(run_program({"/usr/bin/nproc", "--all"}, &nproc), 0);
  const unsigned cores = std::stoul(nproc);

  const Json connection = {{"kind", "connection"},
                           {"id", "c-health"},
                           {"name", "health-e2e"},
                           {"protocol", "ssh"},
                           {"ssh",
                            {{"host", "127.0.0.1"},
                             {"port", sshd.port()},
                             {"username", account.user},
                             {"auth", {{"method", "privateKey"}, {"keyPath", key.string()}}},
                             {"connectTimeoutSecs", 15}}}};
  write_e2e_workspace(data.path(), Json::array({connection}));

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.resize(1280, 800));
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));

  // The connection's menu in the tree has the entry live.
  ASSERT_DONE(
      page.js("document.querySelector('[data-node-id=\"c-health\"]').dispatchEvent("
              "new MouseEvent('contextmenu', { bubbles: true, clientX: 120, clientY: 120 }));"));
  ASSERT_DONE(
      page.wait_true("[...document.querySelectorAll('.menu-item')].some((m) => "
                     "m.querySelector('.menu-label')?.textContent === 'Saúde do servidor' && "
                     "!m.classList.contains('disabled'))"));
  ASSERT_DONE(
      page.js("[...document.querySelectorAll('.menu-item')].find((m) => "
              "m.querySelector('.menu-label')?.textContent === 'Saúde do servidor').click();"));
  ASSERT_DONE(page.wait_true("document.querySelector('.health-pane')"));

  // The unknown host key is asked about once; then the first sample arrives.
  ASSERT_DONE(page.click("#hostkey-prompt .dialog-footer button.primary"));
  const std::string expected = std::to_string(cores) + (cores == 1 ? " núcleo" : " núcleos");
  ASSERT_DONE(
      page.wait_true("document.querySelector(\".health-card[data-card='cpu'] "
                     ".health-sub\")?.textContent.startsWith(" +
                         Json(expected).dump() + ")",
                     90));
  auto chip = page.text(".health-chip");
  ASSERT_TRUE(chip.has_value());
  EXPECT_TRUE(*chip == "Saudável" || *chip == "Atenção" || *chip == "Crítico") << *chip;
  EXPECT_FALSE(page.js("return !!document.querySelector('.health-error')")->get<bool>());
}

}  // namespace
}  // namespace pallwyn::test
