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

#include "harness/page.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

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

// The program on a fresh data folder, its vault created on the lock screen, the vault view open.
Outcome<std::unique_ptr<Page>> open_vault_view(const TempDir& data) {
  auto page = std::make_unique<Page>(data.path());
  if (!page->ok()) return std::unexpected(page->error());
  // The texts the tests look for are the Portuguese ones, whatever the browser reports.
  if (auto r = page->pass_lock_screen({.password = "master-password-1", .portuguese = true}); !r)
    return std::unexpected(r.error());
  if (auto r = page->click("button[aria-label='Cofre de senhas']"); !r)
    return std::unexpected(r.error());
  if (auto r = page->wait("return document.querySelector('#vault-view .vault-intro') !== null;");
      !r)
    return std::unexpected(r.error());
  return page;
}

TEST(VaultViewEndToEnd, CodesCopiesAndRevealsOfAnItemWithAKeyFromAQrImage) {
  TempDir data;
  const std::string otpauth =
      std::string("otpauth://totp/ACME:alice?secret=") + kKey + "&issuer=ACME";
  const std::string png = (data / "code.png").string();
  ASSERT_DONE(run({"qrencode", "-o", png, otpauth}));
  auto opened = open_vault_view(data);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  Page& page = **opened;
  page.save_screenshot("vault_intro.png");

  // The key as the back end reads it from the picture.
  auto decoded = page.js_async(R"(
    const done = arguments[arguments.length - 1];
    window.__PALLWYN__.invoke('totp_from_qr_image', { path: arguments[0] })
      .then(done, (e) => done({ rejected: String(e) }));)",
                               Json::array({png}));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  ASSERT_TRUE(decoded->is_string()) << decoded->dump();
  EXPECT_EQ(decoded->get<std::string>(), otpauth);

  // A new login typed into the editor; the key's issuer names it.
  ASSERT_DONE(page.click("#vault-new"));
  ASSERT_DONE(page.click_xpath("//div[@role='menuitem'][.//span[text()='Novo login']]"));
  ASSERT_DONE(page.wait("return document.querySelector('#vault-edit-totp') !== null;"));
  ASSERT_DONE(page.type("#vault-edit-username", "alice"));
  ASSERT_DONE(page.type("#vault-edit-password", kPassword));
  ASSERT_DONE(page.type("#vault-edit-totp", decoded->get<std::string>()));
  ASSERT_DONE(
      page.wait("const p = document.querySelector('#vault-edit-preview');"
                "return p !== null && p.className === 'good';"));
  ASSERT_DONE(
      page.wait("return document.querySelector('#vault-edit-title').value === 'ACME:alice';"));
  ASSERT_DONE(page.click("#vault-edit-save"));
  ASSERT_DONE(page.wait("return document.querySelector('#vault-card') !== null;"));

  // The live code matches the independent tool at this moment (or at the step beside it).
  ASSERT_DONE(page.wait("return document.querySelector('#vault-card-totp [data-code]') !== null;"));
  auto shown =
      page.js("return document.querySelector('#vault-card-totp [data-code]').dataset.code;");
  ASSERT_TRUE(shown.has_value()) << shown.error();
  auto expected = oathtool_codes(unix_now());
  ASSERT_TRUE(expected.has_value()) << expected.error();
  EXPECT_TRUE(expected->contains(shown->get<std::string>()))
      << "the page shows " << shown->dump() << ", oathtool gives " << *expected->begin() << " / "
      << *std::next(expected->begin());
  auto spaced = page.text("#vault-card-totp .mono");
  ASSERT_TRUE(spaced.has_value()) << spaced.error();
  EXPECT_EQ(*spaced,
            shown->get<std::string>().substr(0, 3) + " " + shown->get<std::string>().substr(3));
  page.save_screenshot("vault_view.png");

  // A copied password is on the X clipboard.
  ASSERT_DONE(page.click("[data-field='password'] [data-copy='password']"));
  ASSERT_DONE(
      page.wait("return [...document.querySelectorAll('.toast')].some((t) => "
                "t.textContent.includes('Copiado'));"));
  auto clip = run({"timeout", "10", "xclip", "-o", "-selection", "clipboard"});
  ASSERT_TRUE(clip.has_value()) << clip.error();
  EXPECT_EQ(*clip, kPassword);

  // A revealed password hides itself again.
  ASSERT_DONE(page.click("[data-reveal='password']"));
  ASSERT_DONE(page.wait(
      "return document.querySelector(\"[data-field='password'] .secret-text\").textContent === " +
      Json(kPassword).dump() + ";"));
  ASSERT_DONE(page.wait(
      "return document.querySelector(\"[data-field='password'] .secret-text\").textContent === " +
          Json(kMask).dump() + ";",
      90));
}

TEST(VaultViewEndToEnd, FoldersAreMadeAndItemsAndFoldersDraggedBetweenThem) {
  TempDir data;
  auto opened = open_vault_view(data);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  Page& page = **opened;

  // "A/B" makes both folders at once.
  ASSERT_DONE(page.click("#vault-new-folder"));
  ASSERT_DONE(page.wait("return document.querySelector('#prompt-dialog input') !== null;"));
  ASSERT_DONE(page.type("#prompt-dialog input", "A/B"));
  ASSERT_DONE(page.click("#prompt-dialog button[type='submit']"));
  ASSERT_DONE(page.wait("return document.querySelector(\"[data-folder='A/B']\") !== null;"));

  // A secure note made in the current folder, the one just created.
  ASSERT_DONE(page.click("#vault-new"));
  ASSERT_DONE(page.click_xpath("//div[@role='menuitem'][.//span[text()='Nova nota segura']]"));
  ASSERT_DONE(page.wait("return document.querySelector('#vault-edit-title') !== null;"));
  ASSERT_DONE(page.type("#vault-edit-title", "Chaves"));
  ASSERT_DONE(page.type("#vault-edit-notes", "linha 1"));
  ASSERT_DONE(page.click("#vault-edit-save"));
  ASSERT_DONE(page.wait("return document.querySelector('#vault-card') !== null;"));
  auto id = page.js("return document.querySelector('#vault-card').dataset.itemId;");
  ASSERT_TRUE(id.has_value() && id->is_string()) << (id ? id->dump() : id.error());
  const std::string row = "[data-item-id='" + id->get<std::string>() + "']";

  auto folder_of = [&](const std::string& folder) {
    return page.wait("const r = document.querySelector(\".vault-tree " + row +
                     "\"); return r !== null && r.dataset.dropFolder === '" + folder + "';");
  };
  ASSERT_DONE(folder_of("A/B"));

  // The folder B dragged from under A onto the empty part of the list goes to the root, with
  // the note in it.
  ASSERT_DONE(page.drag("[data-folder='A/B']", "#vault-tree", 150));
  ASSERT_DONE(
      page.wait("return document.querySelector(\"[data-folder='B']\") !== null && "
                "document.querySelector(\"[data-folder='A/B']\") === null;"));
  ASSERT_DONE(folder_of("B"));
  // A was only the parent of A/B, so it is gone. The note dragged to the empty part of the
  // list goes to the root.
  ASSERT_DONE(page.wait("return document.querySelector(\"[data-folder='A']\") === null;"));
  ASSERT_DONE(page.drag(".vault-tree " + row, "#vault-tree", 150));
  ASSERT_DONE(folder_of(""));
  page.save_screenshot("vault_folders.png");

  // The generator from the toolbar starts with a value made from the default settings.
  ASSERT_DONE(page.click("#vault-generator"));
  ASSERT_DONE(
      page.wait("const v = document.querySelector('#password-gen-value');"
                "return v !== null && v.value.length === 20;"));
  auto strength = page.text("#password-gen-strength");
  ASSERT_TRUE(strength.has_value()) << strength.error();
  EXPECT_EQ(*strength, "Muito forte · 126 bits");
  page.save_screenshot("password_generator.png");
}

}  // namespace
}  // namespace pallwyn::test
