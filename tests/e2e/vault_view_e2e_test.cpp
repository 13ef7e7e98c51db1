// The vault view in the real window: an item whose authenticator key comes from a QR image
// shows the code an independent TOTP tool computes, a copied password reaches the X
// clipboard, and a revealed password hides itself again.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "harness/temp_dir.hpp"
#include "harness/webdriver.hpp"

namespace pallwyn::test {
namespace {

constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
constexpr const char* kKey = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
constexpr const char* kPassword = "Corr3ct-horse!battery";
constexpr const char* kMask = "••••••••••••";

// Runs a program (no shell) and answers what it printed, trimmed of the final newline.
Outcome<std::string> run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ok = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                               &out, &err, &status, &error);
  std::string text = out ? out : "";
  std::string problem = err ? err : "";
  g_free(out);
  g_free(err);
  if (!ok) {
    std::string message = error ? error->message : "?";
    g_clear_error(&error);
    return std::unexpected(argv[0] + " did not start: " + message +
                           " (install it with scripts/install-deps)");
  }
  if (!g_spawn_check_wait_status(status, nullptr)) {
    return std::unexpected(argv[0] + " failed: " + problem);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The page's elements through the driver's own element commands (real pointer and keys).
class Page {
 public:
  Page(WebDriver& d, std::string session) : d_(d), session_(std::move(session)) {}

  Outcome<std::string> find(const std::string& using_, const std::string& value) {
    auto r = d_.command("POST", "/session/" + session_ + "/element",
                        Json{{"using", using_}, {"value", value}});
    if (!r) return std::unexpected(value + ": " + r.error());
    if (!r->contains(kElementKey)) return std::unexpected(value + ": " + r->dump());
    return (*r)[kElementKey].get<std::string>();
  }
  Outcome<void> click(const std::string& css) { return click_found(find("css selector", css)); }
  Outcome<void> click_text(const std::string& xpath) { return click_found(find("xpath", xpath)); }
  Outcome<void> type(const std::string& css, const std::string& text) {
    auto id = find("css selector", css);
    if (!id) return std::unexpected(id.error());
    auto r = d_.command("POST", "/session/" + session_ + "/element/" + *id + "/value",
                        Json{{"text", text}});
    if (!r) return std::unexpected(css + ": " + r.error());
    return {};
  }
  // Waits for the element and its text to satisfy the script's check.
  Outcome<void> wait(const std::string& condition, int seconds = 60) {
    return d_.wait_until("return (() => { " + condition + " })() === true", seconds);
  }
  // Presses on `from`, moves a few steps, and releases over `to` (offsets from the centres).
  Outcome<void> drag(const std::string& from, const std::string& to, int to_dy = 0) {
    auto a = find("css selector", from);
    if (!a) return std::unexpected(a.error());
    auto b = find("css selector", to);
    if (!b) return std::unexpected(b.error());
    const Json pointer = {
        {"type", "pointer"},
        {"id", "mouse"},
        {"parameters", {{"pointerType", "mouse"}}},
        {"actions",
         Json::array({
             {{"type", "pointerMove"}, {"origin", {{kElementKey, *a}}}, {"x", 0}, {"y", 0}},
             {{"type", "pointerDown"}, {"button", 0}},
             {{"type", "pointerMove"}, {"origin", "pointer"}, {"x", 4}, {"y", 4}, {"duration", 50}},
             {{"type", "pointerMove"}, {"origin", "pointer"}, {"x", 8}, {"y", 8}, {"duration", 50}},
             {{"type", "pause"}, {"duration", 300}},
             {{"type", "pointerMove"},
              {"origin", {{kElementKey, *b}}},
              {"x", 0},
              {"y", to_dy},
              {"duration", 100}},
             {{"type", "pause"}, {"duration", 200}},
             {{"type", "pointerUp"}, {"button", 0}},
         })}};
    auto r = d_.command("POST", "/session/" + session_ + "/actions",
                        Json{{"actions", Json::array({pointer})}});
    if (!r) return std::unexpected("drag " + from + " → " + to + ": " + r.error());
    (void)d_.command("DELETE", "/session/" + session_ + "/actions", nullptr);
    return {};
  }
  Outcome<std::string> text_of(const std::string& css) {
    auto r = d_.execute(
        "const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
        Json::array({css}));
    if (!r) return std::unexpected(r.error());
    if (!r->is_string()) return std::unexpected(css + " is not on the page");
    return r->get<std::string>();
  }

 private:
  Outcome<void> click_found(const Outcome<std::string>& id) {
    if (!id) return std::unexpected(id.error());
    auto r =
        d_.command("POST", "/session/" + session_ + "/element/" + *id + "/click", Json::object());
    if (!r) return std::unexpected(r.error());
    return {};
  }
  WebDriver& d_;
  std::string session_;
};

std::string utc_stamp(std::int64_t seconds) {
  GDateTime* t = g_date_time_new_from_unix_utc(seconds);
  gchar* text = g_date_time_format(t, "%Y-%m-%d %H:%M:%S UTC");
  std::string out = text;
  g_free(text);
  g_date_time_unref(t);
  return out;
}

// The codes of the step before, the step of and the step after `now`.
Outcome<std::set<std::string>> oathtool_codes(std::int64_t now) {
  std::set<std::string> codes;
  for (std::int64_t at : {now - 30, now, now + 30}) {
    auto code = run({"oathtool", "--totp", "-b", "--now", utc_stamp(at), kKey});
    if (!code) return std::unexpected(code.error());
    codes.insert(*code);
  }
  return codes;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void keep_screenshot(WebDriver& d, const std::string& name) {
  auto png = d.screenshot();
  if (!png) return;
  const std::filesystem::path dir = std::filesystem::path(PALLWYN_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  write_file(dir / name, std::string(png->begin(), png->end()));
}

#define STEP(expr)                                                    \
  do {                                                                \
    auto step_ = (expr);                                              \
    ASSERT_TRUE(step_.has_value()) << #expr << ": " << step_.error(); \
  } while (false)

// The program on a fresh data folder, its vault created on the lock screen, the vault view open.
struct Opened {
  std::unique_ptr<WebDriver> driver;
  Page page;
};

#define TRY(expr)                                                                \
  do {                                                                           \
    auto try_ = (expr);                                                          \
    if (!try_) return std::unexpected(std::string(#expr) + ": " + try_.error()); \
  } while (false)

Outcome<Opened> open_vault_view(const TempDir& data) {
  auto driver = WebDriver::start({{"XDG_DATA_HOME", data.path().string()}});
  if (!driver) return std::unexpected(driver.error());
  WebDriver& d = **driver;
  auto session = d.new_session(WebDriver::capabilities_for(PALLWYN_EXE));
  if (!session) return std::unexpected(session.error());
  Page page(d, *session);
  TRY(d.set_script_timeout(30000));

  // The texts the tests look for are the Portuguese ones, whatever the browser reports.
  TRY(page.wait("return document.readyState === 'complete';"));
  TRY(d.execute(
      "localStorage.setItem('pallwyn.lang', 'pt'); window.__reloading = true; location.reload();"
      " return true;"));
  TRY(page.wait("return window.__reloading === undefined && document.readyState === 'complete';"));

  TRY(page.wait("return document.querySelector('#lock-confirm') !== null;"));
  TRY(page.type("#lock-password", "master-password-1"));
  TRY(page.type("#lock-confirm", "master-password-1"));
  TRY(page.click("#lock-submit"));
  TRY(
      page.wait("return document.querySelector('#shell') !== null && "
                "!document.querySelector('#lock-password');"));
  TRY(page.click("button[aria-label='Cofre de senhas']"));
  TRY(page.wait("return document.querySelector('#vault-view .vault-intro') !== null;"));
  return Opened{std::move(*driver), page};
}

TEST(VaultViewEndToEnd, CodesCopiesAndRevealsOfAnItemWithAKeyFromAQrImage) {
  TempDir data;
  const std::string otpauth =
      std::string("otpauth://totp/ACME:alice?secret=") + kKey + "&issuer=ACME";
  const std::string png = (data / "code.png").string();
  STEP(run({"qrencode", "-o", png, otpauth}));
  auto opened = open_vault_view(data);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  auto& [driver, page] = *opened;
  WebDriver& d = *driver;
  keep_screenshot(d, "vault_intro.png");

  // The key as the back end reads it from the picture.
  auto decoded = d.execute_async(R"(
    const done = arguments[arguments.length - 1];
    window.__PALLWYN__.invoke('totp_from_qr_image', { path: arguments[0] })
      .then(done, (e) => done({ rejected: String(e) }));)",
                                 Json::array({png}));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  ASSERT_TRUE(decoded->is_string()) << decoded->dump();
  EXPECT_EQ(decoded->get<std::string>(), otpauth);

  // A new login typed into the editor; the key's issuer names it.
  STEP(page.click("#vault-new"));
  STEP(page.click_text("//div[@role='menuitem'][.//span[text()='Novo login']]"));
  STEP(page.wait("return document.querySelector('#vault-edit-totp') !== null;"));
  STEP(page.type("#vault-edit-username", "alice"));
  STEP(page.type("#vault-edit-password", kPassword));
  STEP(page.type("#vault-edit-totp", decoded->get<std::string>()));
  STEP(
      page.wait("const p = document.querySelector('#vault-edit-preview');"
                "return p !== null && p.className === 'good';"));
  STEP(page.wait("return document.querySelector('#vault-edit-title').value === 'ACME:alice';"));
  STEP(page.click("#vault-edit-save"));
  STEP(page.wait("return document.querySelector('#vault-card') !== null;"));

  // The live code matches the independent tool at this moment (or at the step beside it).
  STEP(page.wait("return document.querySelector('#vault-card-totp [data-code]') !== null;"));
  auto shown =
      d.execute("return document.querySelector('#vault-card-totp [data-code]').dataset.code;");
  ASSERT_TRUE(shown.has_value()) << shown.error();
  auto expected = oathtool_codes(unix_now());
  ASSERT_TRUE(expected.has_value()) << expected.error();
  EXPECT_TRUE(expected->contains(shown->get<std::string>()))
      << "the page shows " << shown->dump() << ", oathtool gives " << *expected->begin() << " / "
      << *std::next(expected->begin());
  auto spaced = page.text_of("#vault-card-totp .mono");
  ASSERT_TRUE(spaced.has_value()) << spaced.error();
  EXPECT_EQ(*spaced,
            shown->get<std::string>().substr(0, 3) + " " + shown->get<std::string>().substr(3));
  keep_screenshot(d, "vault_view.png");

  // A copied password is on the X clipboard.
  STEP(page.click("[data-field='password'] [data-copy='password']"));
  STEP(
      page.wait("return [...document.querySelectorAll('.toast')].some((t) => "
                "t.textContent.includes('Copiado'));"));
  auto clip = run({"timeout", "10", "xclip", "-o", "-selection", "clipboard"});
  ASSERT_TRUE(clip.has_value()) << clip.error();
  EXPECT_EQ(*clip, kPassword);

  // A revealed password hides itself again.
  STEP(page.click("[data-reveal='password']"));
  STEP(page.wait(
      "return document.querySelector(\"[data-field='password'] .secret-text\").textContent === " +
      Json(kPassword).dump() + ";"));
  STEP(page.wait(
      "return document.querySelector(\"[data-field='password'] .secret-text\").textContent === " +
          Json(kMask).dump() + ";",
      90));
}

TEST(VaultViewEndToEnd, FoldersAreMadeAndItemsAndFoldersDraggedBetweenThem) {
  TempDir data;
  auto opened = open_vault_view(data);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  auto& [driver, page] = *opened;
  WebDriver& d = *driver;

  // "A/B" makes both folders at once.
  STEP(page.click("#vault-new-folder"));
  STEP(page.wait("return document.querySelector('#prompt-dialog input') !== null;"));
  STEP(page.type("#prompt-dialog input", "A/B"));
  STEP(page.click("#prompt-dialog button[type='submit']"));
  STEP(page.wait("return document.querySelector(\"[data-folder='A/B']\") !== null;"));

  // A secure note made in the current folder, the one just created.
  STEP(page.click("#vault-new"));
  STEP(page.click_text("//div[@role='menuitem'][.//span[text()='Nova nota segura']]"));
  STEP(page.wait("return document.querySelector('#vault-edit-title') !== null;"));
  STEP(page.type("#vault-edit-title", "Chaves"));
  STEP(page.type("#vault-edit-notes", "linha 1"));
  STEP(page.click("#vault-edit-save"));
  STEP(page.wait("return document.querySelector('#vault-card') !== null;"));
  auto id = d.execute("return document.querySelector('#vault-card').dataset.itemId;");
  ASSERT_TRUE(id.has_value() && id->is_string()) << (id ? id->dump() : id.error());
  const std::string row = "[data-item-id='" + id->get<std::string>() + "']";

  auto folder_of = [&](const std::string& folder) {
    return page.wait("const r = document.querySelector(\".vault-tree " + row +
                     "\"); return r !== null && r.dataset.dropFolder === '" + folder + "';");
  };
  STEP(folder_of("A/B"));

  // The folder B dragged from under A onto the empty part of the list goes to the root, with
  // the note in it.
  STEP(page.drag("[data-folder='A/B']", "#vault-tree", 150));
  STEP(
      page.wait("return document.querySelector(\"[data-folder='B']\") !== null && "
                "document.querySelector(\"[data-folder='A/B']\") === null;"));
  STEP(folder_of("B"));
  // A was only the parent of A/B, so it is gone. The note dragged to the empty part of the
  // list goes to the root.
  STEP(page.wait("return document.querySelector(\"[data-folder='A']\") === null;"));
  STEP(page.drag(".vault-tree " + row, "#vault-tree", 150));
  STEP(folder_of(""));
  keep_screenshot(d, "vault_folders.png");

  // The generator from the toolbar starts with a value made from the default settings.
  STEP(page.click("#vault-generator"));
  STEP(
      page.wait("const v = document.querySelector('#password-gen-value');"
                "return v !== null && v.value.length === 20;"));
  auto strength = page.text_of("#password-gen-strength");
  ASSERT_TRUE(strength.has_value()) << strength.error();
  EXPECT_EQ(*strength, "Muito forte · 126 bits");
  keep_screenshot(d, "password_generator.png");
}

}  // namespace
}  // namespace pallwyn::test
