// The real program under Xvfb, driven through WebDriver: the vault lock screen, the unlocked
// shell, the language switch and local storage across a restart. Screenshots of the shell and
// of the settings dialog at 1280 × 800 and 800 × 500 are left in <build>/screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "harness/build_paths.hpp"
#include "harness/page.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

constexpr int kGuardSeconds = 120;

TEST(LockScreenEndToEnd, CreatesLocksUnlocksAndKeepsTheLanguageAcrossARestart) {
  TempDir data;
  const fs::path shots = fs::path(pallwyn::test::binary_dir()) / "screenshots";
  fs::create_directories(shots);
  const std::string password = "senha-de-teste-1";
  {
    Page p(data.path());
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_DONE(p.resize(1280, 800));
    // The session's browser may prefer any language: start from Portuguese explicitly.
    EXPECT_DONE(p.wait_true("document.querySelector('.lock-screen')", kGuardSeconds));
    EXPECT_DONE(p.js("localStorage.setItem('pallwyn.lang', 'pt');"));
    EXPECT_DONE(p.reload());
    EXPECT_DONE(p.wait_true(
        "document.documentElement.lang === 'pt-BR' && document.querySelector('.lock-screen')",
        kGuardSeconds));

    // A fresh data folder: only the create card, no shell behind it.
    EXPECT_EQ(js_value(p, "return document.querySelector('.lock-screen').dataset.mode;"), "create");
    EXPECT_EQ(js_value(p, "return document.getElementById('shell');"), nullptr);

    EXPECT_DONE(p.set_value("#lock-password", "1234567"));
    EXPECT_DONE(p.set_value("#lock-confirm", "1234567"));
    EXPECT_DONE(p.js_click("#lock-submit"));
    EXPECT_DONE(
        p.wait_true("document.getElementById('lock-error').textContent !== ''", kGuardSeconds));
    EXPECT_EQ(p.text("#lock-error").value_or("<missing>"), "Use pelo menos 8 caracteres.");
    EXPECT_FALSE(fs::exists(data.path() / "com.pallwyn.app" / "vault.json"));

    EXPECT_DONE(p.set_value("#lock-password", password));
    EXPECT_DONE(p.set_value("#lock-confirm", password));
    EXPECT_DONE(p.js_click("#lock-submit"));
    EXPECT_DONE(p.wait_true(
        "!document.querySelector('.lock-screen') && document.querySelector('#shell .top-bar')",
        kGuardSeconds));
    EXPECT_TRUE(fs::exists(data.path() / "com.pallwyn.app" / "vault.json"));
    EXPECT_DONE(p.save_screenshot("shell-1280x800.png"));

    EXPECT_DONE(p.js_click("#activity-settings"));
    EXPECT_DONE(p.wait_true("document.getElementById('settings-dialog')", kGuardSeconds));
    EXPECT_DONE(p.save_screenshot("settings-1280x800.png"));
    EXPECT_DONE(p.resize(800, 500));
    EXPECT_DONE(p.wait_true("window.innerWidth <= 800", kGuardSeconds));
    EXPECT_DONE(p.save_screenshot("settings-800x500.png"));
    EXPECT_DONE(p.js_click("#settings-close"));
    EXPECT_DONE(p.wait_true("!document.getElementById('settings-dialog')", kGuardSeconds));
    EXPECT_DONE(p.save_screenshot("shell-800x500.png"));
    EXPECT_DONE(p.resize(1280, 800));

    // Locking covers the shell, which stays mounted underneath.
    EXPECT_DONE(p.js_click("#lock-button"));
    EXPECT_DONE(
        p.wait_true("document.querySelector('.lock-screen[data-mode=unlock]')", kGuardSeconds));
    EXPECT_NE(js_value(p, "return document.getElementById('shell');"), nullptr);

    EXPECT_DONE(p.set_value("#lock-password", "senha-errada"));
    EXPECT_DONE(p.js_click("#lock-submit"));
    EXPECT_DONE(
        p.wait_true("document.getElementById('lock-error').textContent !== ''", kGuardSeconds));
    EXPECT_EQ(p.text("#lock-error").value_or("<missing>"), "Senha incorreta ou arquivo corrompido");
    EXPECT_EQ(js_value(p, "return document.getElementById('lock-password').value;"),
              "senha-errada");

    EXPECT_DONE(p.set_value("#lock-password", password));
    EXPECT_DONE(p.js_click("#lock-submit"));
    EXPECT_DONE(p.wait_true("!document.querySelector('.lock-screen')", kGuardSeconds));

    // English from the settings dialog changes the shell's texts at once.
    EXPECT_EQ(p.text("#status-vault").value_or("<missing>"), "Cofre desbloqueado");
    EXPECT_DONE(p.js_click("#activity-settings"));
    EXPECT_DONE(p.wait_true("document.getElementById('settings-language')", kGuardSeconds));
    EXPECT_DONE(p.set_value("#settings-language", "en"));
    EXPECT_DONE(p.wait_true(
        "document.getElementById('status-vault').textContent === 'Vault unlocked'", kGuardSeconds));
    EXPECT_EQ(p.text("#lock-button").value_or("<missing>"), " Lock");
    EXPECT_DONE(p.end_program());
  }
  {
    // After a restart on the same data folder the language came back from local storage.
    Page p(data.path());
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_DONE(
        p.wait_true("document.querySelector('.lock-screen[data-mode=unlock]')", kGuardSeconds));
    EXPECT_EQ(p.text(".lock-card h2").value_or("<missing>"), "Vault locked");
    EXPECT_EQ(js_value(p, "return localStorage.getItem('pallwyn.lang');"), "en");
  }
}

}  // namespace
}  // namespace pallwyn::test
