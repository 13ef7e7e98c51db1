#pragma once
// The real program with its page, driven through WebDriver the way a user would: every
// end-to-end test uses this one wrapper. Each step answers an Outcome; ASSERT_DONE and
// EXPECT_DONE turn a failed one into a test failure that says why.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness/webdriver.hpp"
#include "json/json.hpp"

namespace pallwyn::test {

// The master password the tests' vaults are made with.
inline constexpr const char* kMasterPassword = "correct horse battery staple";

struct PageOptions {
  std::map<std::string, std::string> env = {};  // added to the program's environment
  std::vector<std::string> args = {};           // after "--automation"
  std::string binary = {};                      // another build of the program; empty: this one
};

// How pass_lock_screen gets past the vault.
// A certificate's "SHA256:<base64>" fingerprint as the trust prompt shows it: hex pairs with
// colons, as certificate tools print it (the text unchanged when it is not of that form).
std::string shown_certificate_fingerprint(const std::string& fingerprint);

struct LockScreenPass {
  std::string password = kMasterPassword;
  bool create = true;       // a fresh data folder: the password is typed twice
  bool portuguese = false;  // the page switched to Portuguese first, whatever the browser prefers
};

class Page {
 public:
  // Starts the driver and, through it, the program on the data folder `data` (XDG_DATA_HOME).
  explicit Page(const std::filesystem::path& data, PageOptions options = {});
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  bool ok() const { return driver_ != nullptr && error_.empty(); }
  const std::string& error() const { return error_; }
  WebDriver& driver() { return *driver_; }

  // Scripts of the page.
  Outcome<Json> js(const std::string& script, Json args = Json::array());
  Outcome<Json> js_async(const std::string& script, Json args = Json::array());
  // Until `script` returns true.
  Outcome<void> wait(const std::string& script, int seconds = 60);
  // Until the expression `condition` is truthy.
  Outcome<void> wait_true(const std::string& condition, int seconds = 60);
  Outcome<void> wait_for(const std::string& css);
  // Two painted frames and one task: layout and resize observers have run.
  Outcome<void> settle();
  // Loads the page again; answers once the new page has loaded.
  Outcome<void> reload();

  // Elements through the driver's own commands (real pointer and keys).
  Outcome<std::string> find(const std::string& css);  // waits for it first
  Outcome<std::string> find_by(const std::string& strategy, const std::string& value);
  // A click; one intercepted by a passing re-render or toast, or on an element just
  // replaced, is tried again.
  Outcome<void> click(const std::string& css);
  Outcome<void> click_xpath(const std::string& xpath);
  // A click on the main window once no dialog covers it; a dialog that stays is reported
  // with its text and a screenshot ("dialog-left-open.png").
  Outcome<void> click_main(const std::string& css);
  Outcome<void> type(const std::string& css, const std::string& text);
  Outcome<void> replace(const std::string& css, const std::string& text);
  // Sets a field's value the way typing does (React hears the input or change event).
  Outcome<void> set_value(const std::string& css, const std::string& value);
  // The element's own click() from a script, without the pointer.
  Outcome<void> js_click(const std::string& css);
  Outcome<std::string> text(const std::string& css);

  // Input sources of the actions command, as given.
  Outcome<void> actions(const Json& sources);
  Outcome<void> double_click(const std::string& css);
  // A left click at a point of the viewport.
  Outcome<void> click_at(int x, int y);
  // Presses on `from`, moves a few steps and releases over `to` (offsets from the centres).
  Outcome<void> drag(const std::string& from, const std::string& to, int to_dy = 0);
  // Keys pressed on whatever has the focus; a chord ("\uE009\uE011" is Ctrl+Home) is pressed
  // in order and released in reverse.
  Outcome<void> keys(const std::vector<std::string>& chords);
  // Each character pressed and released in turn; "\n" is Enter.
  Outcome<void> key_text(const std::string& text);
  Outcome<void> resize(int width, int height);

  // Saves what the page shows once painted as <build>/screenshots/<name>.
  Outcome<std::vector<std::uint8_t>> save_screenshot(const std::string& name);

  // A back-end command through the page's bridge: {"ok": value} or {"rejected": text}.
  Outcome<Json> invoke(const std::string& cmd, const Json& args = Json::object());

  // Marks this version's release notes as seen, so the "what is new" dialog of a seeded
  // workspace (which looks like an upgrade) never covers the window.
  Outcome<void> skip_release_notes();
  // Creates or unlocks the vault and waits for the shell.
  Outcome<void> pass_lock_screen(const LockScreenPass& how = {});

  // Asks the page to end the program; the answer may be lost with it.
  void request_exit();
  // Ends the program the way the page does and waits until it is gone, so that everything
  // it keeps (local storage) has been written before the next start.
  Outcome<void> end_program(int seconds = 120);

 private:
  Outcome<void> element_command(const Outcome<std::string>& id, const std::string& what,
                                const Json& body);
  std::string at(const std::string& path) const { return "/session/" + session_ + path; }

  std::unique_ptr<WebDriver> driver_;
  std::string session_;
  std::string error_;
};

// The script's value for an expectation; a failed script is recorded and reads as null.
Json js_value(Page& page, const std::string& script, Json args = Json::array());

#define ASSERT_DONE(expr)                                             \
  do {                                                                \
    auto done_ = (expr);                                              \
    ASSERT_TRUE(done_.has_value()) << #expr << ": " << done_.error(); \
  } while (0)

#define EXPECT_DONE(expr)                                             \
  do {                                                                \
    auto done_ = (expr);                                              \
    EXPECT_TRUE(done_.has_value()) << #expr << ": " << done_.error(); \
  } while (0)

}  // namespace pallwyn::test
