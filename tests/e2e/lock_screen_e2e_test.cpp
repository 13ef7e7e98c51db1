// The real program under Xvfb, driven through WebDriver: the vault lock screen, the unlocked
// shell, the language switch and local storage across a restart. Screenshots of the shell and
// of the settings dialog at 1280 × 800 and 800 × 500 are left in <build>/screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "harness/temp_dir.hpp"
#include "harness/webdriver.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

constexpr int kGuardSeconds = 120;

// The page as a user drives it: typing into fields, clicking, reading texts.
class Page {
 public:
  explicit Page(const fs::path& data_dir) {
    auto driver = WebDriver::start({{"XDG_DATA_HOME", data_dir.string()}});
    if (!driver) {
      ADD_FAILURE() << driver.error();
      return;
    }
    driver_ = std::move(*driver);
    auto session = driver_->new_session(WebDriver::capabilities_for(PALLWYN_EXE));
    if (!session) {
      ADD_FAILURE() << session.error();
      driver_.reset();
      return;
    }
    session_ = *session;
  }
  bool ok() const { return driver_ != nullptr; }

  Json js(const std::string& script, Json args = Json::array()) {
    auto v = driver_->execute(script, std::move(args));
    if (!v) ADD_FAILURE() << v.error();
    return v ? *v : Json();
  }
  // Waits for a condition of the page; the limit is a guard for a broken case, far above what
  // a loaded machine needs (key derivation, the program's start).
  void wait(const std::string& condition, int seconds = kGuardSeconds) {
    auto r = driver_->wait_until("return !!(" + condition + ");", seconds);
    if (!r) ADD_FAILURE() << condition << ": " << r.error();
  }
  // Loads the page again; the driver answers once the new page has loaded.
  void reload() {
    auto r = driver_->command("POST", "/session/" + session_ + "/refresh", Json::object());
    if (!r) ADD_FAILURE() << "refresh: " << r.error();
  }
  // Ends the program the way the page does and waits until it is gone, so that everything it
  // keeps (local storage) has been written before the next start. Ending the driver's session
  // instead may kill the program before then.
  void end_program() {
    // The script's own answer may be lost when the program ends first.
    (void)driver_->execute(
        "setTimeout(() => window.__PALLWYN__.invoke('shell:exit', { code: 0 }), 0); return true;");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
    while (driver_->execute("return true;")) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "the program did not end";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::string text(const std::string& selector) {
    const Json v =
        js("const el = document.querySelector(arguments[0]);"
           "return el ? el.textContent : null;",
           Json::array({selector}));
    return v.is_string() ? v.get<std::string>() : "<" + selector + " missing>";
  }
  // Sets a field's value the way typing does (React listens to the input event).
  void type(const std::string& selector, const std::string& value) {
    js("const el = document.querySelector(arguments[0]);"
       "Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, "
       "arguments[1]);"
       "el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', "
       "{bubbles: true}));",
       Json::array({selector, value}));
  }
  void click(const std::string& selector) {
    js("document.querySelector(arguments[0]).click();", Json::array({selector}));
  }
  void resize(int width, int height) {
    auto r = driver_->command("POST", "/session/" + session_ + "/window/rect",
                              Json{{"width", width}, {"height", height}});
    if (!r) ADD_FAILURE() << r.error();
  }
  void screenshot(const fs::path& file) {
    // Two animation frames: what the page shows now has been painted.
    auto painted = driver_->execute_async(
        "const done = arguments[arguments.length - 1];"
        "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
    if (!painted) ADD_FAILURE() << painted.error();
    auto png = driver_->screenshot();
    if (!png) {
      ADD_FAILURE() << png.error();
      return;
    }
    write_file(file, std::string(png->begin(), png->end()));
  }

 private:
  std::unique_ptr<WebDriver> driver_;
  std::string session_;
};

TEST(LockScreenEndToEnd, CreatesLocksUnlocksAndKeepsTheLanguageAcrossARestart) {
  TempDir data;
  const fs::path shots = fs::path(PALLWYN_BINARY_DIR) / "screenshots";
  fs::create_directories(shots);
  const std::string password = "senha-de-teste-1";
  {
    Page p(data.path());
    ASSERT_TRUE(p.ok());
    p.resize(1280, 800);
    // The session's browser may prefer any language: start from Portuguese explicitly.
    p.wait("document.querySelector('.lock-screen')");
    p.js("localStorage.setItem('pallwyn.lang', 'pt');");
    p.reload();
    p.wait("document.documentElement.lang === 'pt-BR' && document.querySelector('.lock-screen')");

    // A fresh data folder: only the create card, no shell behind it.
    EXPECT_EQ(p.js("return document.querySelector('.lock-screen').dataset.mode;"), "create");
    EXPECT_EQ(p.js("return document.getElementById('shell');"), nullptr);

    p.type("#lock-password", "1234567");
    p.type("#lock-confirm", "1234567");
    p.click("#lock-submit");
    p.wait("document.getElementById('lock-error').textContent !== ''");
    EXPECT_EQ(p.text("#lock-error"), "Use pelo menos 8 caracteres.");
    EXPECT_FALSE(fs::exists(data.path() / "com.pallwyn.app" / "vault.json"));

    p.type("#lock-password", password);
    p.type("#lock-confirm", password);
    p.click("#lock-submit");
    p.wait("!document.querySelector('.lock-screen') && document.querySelector('#shell .top-bar')");
    EXPECT_TRUE(fs::exists(data.path() / "com.pallwyn.app" / "vault.json"));
    p.screenshot(shots / "shell-1280x800.png");

    p.click("#activity-settings");
    p.wait("document.getElementById('settings-dialog')");
    p.screenshot(shots / "settings-1280x800.png");
    p.resize(800, 500);
    p.wait("window.innerWidth <= 800");
    p.screenshot(shots / "settings-800x500.png");
    p.click("#settings-close");
    p.wait("!document.getElementById('settings-dialog')");
    p.screenshot(shots / "shell-800x500.png");
    p.resize(1280, 800);

    // Locking covers the shell, which stays mounted underneath.
    p.click("#lock-button");
    p.wait("document.querySelector('.lock-screen[data-mode=unlock]')");
    EXPECT_NE(p.js("return document.getElementById('shell');"), nullptr);

    p.type("#lock-password", "senha-errada");
    p.click("#lock-submit");
    p.wait("document.getElementById('lock-error').textContent !== ''");
    EXPECT_EQ(p.text("#lock-error"), "Senha incorreta ou arquivo corrompido");
    EXPECT_EQ(p.js("return document.getElementById('lock-password').value;"), "senha-errada");

    p.type("#lock-password", password);
    p.click("#lock-submit");
    p.wait("!document.querySelector('.lock-screen')");

    // English from the settings dialog changes the shell's texts at once.
    EXPECT_EQ(p.text("#status-vault"), "Cofre desbloqueado");
    p.click("#activity-settings");
    p.wait("document.getElementById('settings-language')");
    p.type("#settings-language", "en");
    p.wait("document.getElementById('status-vault').textContent === 'Vault unlocked'");
    EXPECT_EQ(p.text("#lock-button"), " Lock");
    p.end_program();
  }
  {
    // After a restart on the same data folder the language came back from local storage.
    Page p(data.path());
    ASSERT_TRUE(p.ok());
    p.wait("document.querySelector('.lock-screen[data-mode=unlock]')");
    EXPECT_EQ(p.text(".lock-card h2"), "Vault locked");
    EXPECT_EQ(p.js("return localStorage.getItem('pallwyn.lang');"), "en");
  }
}

}  // namespace
}  // namespace pallwyn::test
