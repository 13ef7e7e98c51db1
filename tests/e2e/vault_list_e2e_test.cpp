// The vault list with far more items than it shows, driven with real X input: only the rows in
// sight are drawn, so each test works on a row out of view when it starts — keys moving the
// selection there, a drag onto a folder reached with the wheel and then onto the root row, the
// menu and the double click of a row far down, and an item found with the search kept in sight
// once the search is cleared. What the user sees (the selected row's highlight) is read from the
// X screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "harness/page.hpp"
#include "harness/screen.hpp"
#include "harness/temp_dir.hpp"
#include "harness/x_input.hpp"
#include "text/base64.hpp"
#include "vault/vault_file.hpp"

namespace pallwyn::test {
namespace {

constexpr int kFolders = 30;
constexpr int kPerFolder = 100;
constexpr int kRows = kFolders * (kPerFolder + 1);
constexpr std::chrono::milliseconds kPerKey{40};

std::string two_digits(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", i);
  return b;
}
std::string item_id(int folder, int i) { return "i" + two_digits(folder) + "-" + two_digits(i); }
std::string folder_name(int folder) { return "Pasta " + two_digits(folder); }

// 3,000 logins in 30 folders, in a vault file sealed with the master password the tests type
// (cheap key costs: the test is about the list, not the key).
void seed_vault(const std::filesystem::path& data) {
  vault::UnlockedVault v;
  v.kdf = {"argon2id", base64_encode(std::string_view("fixture-salt-16b")), 8, 1, 1};
  auto key = vault::derive_vault_key(v.kdf, kMasterPassword);
  ASSERT_TRUE(key.has_value());
  v.key = *key;
  for (int f = 0; f < kFolders; ++f) {
    v.folders.push_back(folder_name(f));
    for (int i = 0; i < kPerFolder; ++i) {
      vault::VaultItem& item = v.items.emplace_back();
      item.id = item_id(f, i);
      item.kind = "login";
      item.title = "Item " + two_digits(f) + "-" + two_digits(i);
      item.username = "user" + std::to_string(f) + "." + std::to_string(i);
      item.folder = folder_name(f);
      item.password = std::string("senha-") + item.id;
      item.created = item.updated = 1700000000;
    }
  }
  const auto dir = data / "com.pallwyn.app";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(vault::save_vault(dir / "vault.json", v).has_value());
}

std::string row(const std::string& id) { return "#vault-tree [data-item-id='" + id + "']"; }
std::string folder_row(int f) { return "#vault-tree [data-folder='" + folder_name(f) + "']"; }

class VaultListEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    seed_vault(data_.path());
    if (HasFatalFailure()) return;
    page_ = std::make_unique<Page>(data_.path());
    ASSERT_TRUE(page_->ok()) << page_->error();
    ASSERT_DONE(page_->pass_lock_screen({.create = false, .portuguese = true}));
    input_ = std::make_unique<RealInput>(*page_);
    ASSERT_DONE(input_->attach());
    ASSERT_DONE(input_->click_element("button[aria-label='Cofre de senhas']"));
    ASSERT_DONE(page_->wait_for(row(item_id(0, 0))));
  }

  Page& page() { return *page_; }
  RealInput& input() { return *input_; }

  // Only the rows in sight are in the page, far fewer than the list's; the count under the list
  // is the whole vault's.
  void expect_few_rows_drawn(int rows = kRows) {
    const Json drawn =
        js_value(page(),
                 "return [document.querySelectorAll('#vault-tree .vault-row').length,"
                 " Number(document.getElementById('vault-tree').dataset.rows),"
                 " document.getElementById('vault-count').textContent];");
    ASSERT_TRUE(drawn.is_array()) << drawn.dump();
    EXPECT_EQ(drawn[1], rows);
    EXPECT_LT(drawn[0].get<int>(), 150) << drawn.dump();
    EXPECT_EQ(drawn[2], std::to_string(kFolders * kPerFolder) + " itens");
  }

  // Whether the element lies whole inside the list's box.
  std::string in_sight(const std::string& css) {
    return "(() => { const e = document.querySelector(\"" + css +
           "\"); if (!e) return false;"
           " const r = e.getBoundingClientRect();"
           " const t = document.getElementById('vault-tree').getBoundingClientRect();"
           " return r.top >= t.top && r.bottom <= t.bottom; })()";
  }

  // Waits until `id` is the one selected row, whole in the list's box, then reads the screen
  // there: the row is painted in the selection's colour, unlike its neighbour.
  void expect_selected_in_sight(const std::string& id) {
    SCOPED_TRACE("item " + id);
    input().move_away();
    const auto shown = page().wait_true(
        "document.querySelectorAll('#vault-tree .vault-row.selected').length === 1 && " +
        in_sight("#vault-tree .vault-row.selected[data-item-id='" + id + "']"));
    ASSERT_TRUE(shown.has_value())
        << shown.error() << " "
        << js_value(page(),
                    "return [...document.querySelectorAll('#vault-tree .vault-row.selected')]"
                    ".map((e) => [e.dataset.itemId, e.getBoundingClientRect().top])")
               .dump();
    ASSERT_DONE(page().settle());
    const auto apart =
        row_contrast_on_screen(page(), "#vault-tree .vault-row.selected", "#vault-tree");
    ASSERT_TRUE(apart.has_value()) << apart.error();
    EXPECT_GT(*apart, 12) << "the selected row looks like its neighbour";
  }

  // The centre of the menu entry named `label`.
  void click_menu_entry(const std::string& label) {
    ASSERT_DONE(page().wait_for(".menu [role='menuitem']"));
    const Json entry =
        js_value(page(),
                 "const i = [...document.querySelectorAll('.menu [role=menuitem]')]"
                 ".find((e) => e.textContent.trim() === arguments[0]);"
                 "if (!i) return null; const r = i.getBoundingClientRect();"
                 "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
                 Json::array({label}));
    ASSERT_TRUE(entry.is_array()) << "no entry " << label;
    input().move(entry[0].get<int>(), entry[1].get<int>());
    input().click();
  }

  // The folder the item's row says it is in (its drop target), once drawn.
  Json folder_of(const std::string& id) {
    return js_value(
        page(), "return document.querySelector(\"" + row(id) + "\")?.dataset.dropFolder ?? null;");
  }

  TempDir data_;
  std::unique_ptr<Page> page_;
  std::unique_ptr<RealInput> input_;
};

TEST_F(VaultListEndToEnd, KeysMoveTheSelectionToItemsNotDrawnYetAndScrollThemIntoSight) {
  expect_few_rows_drawn();
  ASSERT_DONE(input().click_element(row(item_id(0, 0))));
  expect_selected_in_sight(item_id(0, 0));
  // (key, the item selected after it; empty: a page away)
  const std::pair<const char*, std::string> steps[] = {
      {"End", item_id(kFolders - 1, kPerFolder - 1)},
      {"Up", item_id(kFolders - 1, kPerFolder - 2)},
      {"Page_Up", ""},
      {"Home", ""},
      {"Down", item_id(0, 0)},
      {"Page_Down", ""},
  };
  for (const auto& [key, id] : steps) {
    input().key(key);
    if (std::string(key) == "Home") {
      // The first row is the first folder's.
      ASSERT_DONE(page().wait_true(in_sight(folder_row(0) + ".current") +
                                   " && !document.querySelector('.vault-row.selected')"));
      continue;
    }
    if (!id.empty()) {
      expect_selected_in_sight(id);
      continue;
    }
    ASSERT_DONE(page().wait_true(
        "(() => { const s = document.querySelector('#vault-tree .vault-row.selected');"
        " return !!s && s.dataset.itemId !== '" +
        item_id(kFolders - 1, kPerFolder - 2) + "' && s.dataset.itemId !== '" + item_id(0, 0) +
        "'; })()"));
    const Json now = js_value(
        page(), "return document.querySelector('#vault-tree .vault-row.selected').dataset.itemId;");
    ASSERT_TRUE(now.is_string()) << now.dump();
    expect_selected_in_sight(now.get<std::string>());
  }
  // Left closes the current folder, Right opens it again.
  input().key("Home");
  ASSERT_DONE(page().wait_true(in_sight(folder_row(0) + ".current")));
  input().key("Left");
  ASSERT_DONE(page().wait_true("document.getElementById('vault-tree').dataset.rows === '" +
                               std::to_string(kRows - kPerFolder) + "'"));
  input().key("Right");
  ASSERT_DONE(page().wait_true("document.getElementById('vault-tree').dataset.rows === '" +
                               std::to_string(kRows) + "'"));
  expect_few_rows_drawn();
}

TEST_F(VaultListEndToEnd, DragsAnItemOntoAFolderReachedWithTheWheelThenOntoTheRootRow) {
  const std::string moved = item_id(0, 5);
  const int target = 1;
  ASSERT_EQ(js_value(page(), "return document.querySelector(arguments[0]) !== null",
                     Json::array({folder_row(target)})),
            Json(false))
      << "the folder should be out of view, not drawn";
  auto from = input().centre_of(row(moved));
  ASSERT_DONE(from);
  input().move(from->first, from->second);
  input().button(1, true);
  input().move(from->first, from->second + 6);
  input().move(from->first, from->second + 12);
  ASSERT_DONE(page().wait_for(".pointer-ghost"));
  // The wheel under the pointer scrolls the list until the folder is in sight.
  bool reached = false;
  for (int turn = 0; turn < 300 && !reached; ++turn) {
    input().wheel(2);
    ASSERT_DONE(page().settle());
    reached = js_value(page(), "return " + in_sight(folder_row(target)) + ";") == Json(true);
  }
  ASSERT_TRUE(reached) << js_value(page(),
                                   "const t = document.getElementById('vault-tree');"
                                   "return [t.scrollTop, t.clientHeight, t.scrollHeight];")
                              .dump();
  // The wheel scrolls smoothly: once it has come to rest.
  ASSERT_DONE(
      page().wait("const t = document.getElementById('vault-tree').scrollTop;"
                  "const rest = window.__vaultTop === t; window.__vaultTop = t; return rest;"));
  const Json at = js_value(page(),
                           "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                           "return [Math.round(r.left + r.width / 3), Math.round(r.top + "
                           "r.height * 0.6)];",
                           Json::array({folder_row(target)}));
  input().move(at[0].get<int>(), at[1].get<int>());
  input().move(at[0].get<int>() + 2, at[1].get<int>());
  ASSERT_DONE(page().wait_for(folder_row(target) + ".drop-target"));
  input().button(1, false);
  // In the folder now, its row brought into sight there.
  ASSERT_DONE(page().wait_true(in_sight(row(moved)) + " && document.querySelector(\"" + row(moved) +
                               "\").dataset.dropFolder === '" + folder_name(target) + "'"));
  expect_few_rows_drawn();

  // From there onto the root row shown above the list while dragging.
  from = input().centre_of(row(moved));
  ASSERT_DONE(from);
  input().move(from->first, from->second);
  input().button(1, true);
  input().move(from->first, from->second - 6);
  input().move(from->first, from->second - 12);
  ASSERT_DONE(page().wait_for("#vault-tree .root-drop"));
  auto root_row = input().centre_of("#vault-tree .root-drop");
  ASSERT_DONE(root_row);
  input().move(root_row->first, root_row->second);
  input().move(root_row->first + 2, root_row->second);
  ASSERT_DONE(page().wait_for("#vault-tree .root-drop.drop-target"));
  input().button(1, false);
  // At the root now, the last rows of the list, and brought into sight there.
  ASSERT_DONE(page().wait_true(in_sight(row(moved)) + " && document.querySelector(\"" + row(moved) +
                               "\").dataset.dropFolder === ''"));
  EXPECT_EQ(
      js_value(page(), "return document.querySelector(\"" + row(moved) + "\").dataset.index;"),
      Json(std::to_string(kRows - 1)));
  const auto stored = page().invoke("vault_items_list");
  ASSERT_TRUE(stored.has_value()) << stored.error();
  bool at_root = false;
  for (const auto& item : (*stored)["ok"])
    if (item["id"] == moved) at_root = item["folder"].is_null() || item["folder"] == "";
  EXPECT_TRUE(at_root) << stored->dump().substr(0, 400);
}

TEST_F(VaultListEndToEnd, TheMenuAndTheDoubleClickOfARowFarDownActOnThatRow) {
  const std::string last = item_id(kFolders - 1, kPerFolder - 1);
  const std::string before_last = item_id(kFolders - 1, kPerFolder - 2);
  ASSERT_DONE(input().click_element(row(item_id(0, 1))));
  input().key("End");
  expect_selected_in_sight(last);
  input().key("Up");
  expect_selected_in_sight(before_last);
  // The right click selects the row under the pointer, and its menu edits that one.
  ASSERT_DONE(input().click_element(row(last), 3));
  click_menu_entry("Editar");
  ASSERT_DONE(page().wait_true("document.getElementById('vault-edit-title')?.value === 'Item " +
                               two_digits(kFolders - 1) + "-" + two_digits(kPerFolder - 1) + "'"));
  // A double click on the row above edits it.
  auto at = input().centre_of(row(before_last));
  ASSERT_DONE(at);
  input().move(at->first, at->second);
  input().click();
  input().click();
  ASSERT_DONE(page().wait_true("document.getElementById('vault-edit-title')?.value === 'Item " +
                               two_digits(kFolders - 1) + "-" + two_digits(kPerFolder - 2) + "'"));
  expect_few_rows_drawn();
}

TEST_F(VaultListEndToEnd, AnItemFoundWithTheSearchStaysInSightOnceTheSearchIsCleared) {
  const std::string far = item_id(23, 47);
  ASSERT_DONE(input().click_element("#vault-search"));
  input().type("item 23-47", kPerKey);
  // Its folder and itself.
  ASSERT_DONE(page().wait_true(
      "document.getElementById('vault-search').value === 'item 23-47' && "
      "document.getElementById('vault-tree').dataset.rows === '2' && "
      "document.getElementById('vault-shown')?.textContent.includes('1 encontrado(s)')"));
  ASSERT_DONE(input().click_element(row(far)));
  expect_selected_in_sight(far);
  // Erased with real keys, one at a time.
  ASSERT_DONE(input().click_element("#vault-search"));
  input().key("End");
  for (int i = 0; i < 10; ++i) input().key("BackSpace");
  ASSERT_DONE(page().wait_true("document.getElementById('vault-search').value === ''"));
  expect_selected_in_sight(far);
  expect_few_rows_drawn();
}

}  // namespace
}  // namespace pallwyn::test
