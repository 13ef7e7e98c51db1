// The side bar's tree with far more rows than it shows, driven with real X input: only the
// rows in sight are drawn, so each test works on a row that is out of view when it starts —
// keys moving the selection there, a drag into a folder reached with the wheel, the menu of a
// row far down, and a row selected from the filter and from a tab, brought into sight. What the
// user sees (the selected row's highlight, the menu) is read from the X screen.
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
#include "harness/test_app.hpp"
#include "harness/x_input.hpp"

namespace pallwyn::test {
namespace {

constexpr int kFolders = 50;
constexpr int kPerFolder = 40;
constexpr std::chrono::milliseconds kPerKey{40};

std::string two_digits(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", i);
  return b;
}
std::string connection_id(int folder, int i) {
  return "c" + two_digits(folder) + "-" + two_digits(i);
}

// 2,000 connections in 50 open folders; the first and the last connection are local shells
// (they open a tab without a server).
void seed_workspace(const std::filesystem::path& data) {
  Json folders = Json::array();
  for (int f = 0; f < kFolders; ++f) {
    Json children = Json::array();
    for (int i = 0; i < kPerFolder; ++i) {
      const bool shell = (f == 0 && i == 0) || (f == kFolders - 1 && i == kPerFolder - 1);
      Json c = {{"kind", "connection"},
                {"id", connection_id(f, i)},
                {"name", "server-" + two_digits(f) + "-" + two_digits(i)}};
      if (shell) {
        c["protocol"] = "shell";
        c["shell"] = {{"program", "/bin/sh"}};
      } else {
        c["protocol"] = "ssh";
        c["ssh"] = {{"host", "10.0." + std::to_string(f) + "." + std::to_string(i)},
                    {"port", 22},
                    {"username", "deploy"},
                    {"auth", {{"method", "password"}}}};
      }
      children.push_back(c);
    }
    folders.push_back({{"kind", "folder"},
                       {"id", "f" + two_digits(f)},
                       {"name", "site " + two_digits(f)},
                       {"expanded", true},
                       {"children", children}});
  }
  const Json workspace = {
      {"version", 1},
      {"projects", Json::array({{{"id", "p1"}, {"name", "Fleet"}, {"nodes", folders}}})},
      {"settings", {{"sftp", {{"openOnConnect", false}}}}}};
  std::filesystem::create_directories(data / "com.pallwyn.app");
  write_file(data / "com.pallwyn.app" / "workspace.json", workspace.dump());
}

std::string row(const std::string& id) { return "[data-node-id='" + id + "']"; }

class TreeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    seed_workspace(data_.path());
    page_ = std::make_unique<Page>(data_.path());
    ASSERT_TRUE(page_->ok()) << page_->error();
    ASSERT_DONE(page_->pass_lock_screen({.portuguese = true}));
    ASSERT_DONE(page_->wait_for(row(connection_id(0, 0))));
    input_ = std::make_unique<RealInput>(*page_);
    ASSERT_DONE(input_->attach());
  }

  Page& page() { return *page_; }
  RealInput& input() { return *input_; }

  // Only the rows in sight are in the page, far fewer than the tree's 2,051.
  void expect_few_rows_drawn(int rows = kFolders * (kPerFolder + 1) + 1) {
    const Json drawn = js_value(page(),
                                "return [document.querySelectorAll('.tree-row').length,"
                                " Number(document.querySelector('.tree').dataset.rows)];");
    ASSERT_TRUE(drawn.is_array()) << drawn.dump();
    EXPECT_EQ(drawn[1], rows);
    EXPECT_LT(drawn[0].get<int>(), 150) << drawn.dump();
  }

  // Waits until `id` is the tree's one selected row and lies whole inside the tree's box, then
  // reads the screen there: the row is painted in the selection's colour, unlike its unselected
  // neighbour at the same place along the row.
  void expect_selected_in_sight(const std::string& id) {
    SCOPED_TRACE("row " + id);
    input().move_away();
    const std::string check =
        "const s = document.querySelectorAll('.tree-row.selected');"
        "if (s.length !== 1 || s[0].dataset.nodeId !== '" +
        id +
        "') return false;"
        "const r = s[0].getBoundingClientRect();"
        "const t = document.querySelector('.tree').getBoundingClientRect();"
        "return r.top >= t.top && r.bottom <= t.bottom;";
    const auto shown = page().wait(check);
    ASSERT_TRUE(shown.has_value())
        << shown.error() << " "
        << js_value(page(),
                    "return [...document.querySelectorAll('.tree-row.selected')].map("
                    "(e) => [e.dataset.nodeId, e.getBoundingClientRect().top])")
               .dump();
    ASSERT_DONE(page().settle());
    const auto apart = row_contrast_on_screen(page(), ".tree-row.selected", ".tree");
    ASSERT_TRUE(apart.has_value()) << apart.error();
    EXPECT_GT(*apart, 24) << "the selected row looks like its neighbour";
  }

  // Selects the row `id` as a click does; it must be drawn (in sight).
  void click_row(const std::string& id, int button = 1) {
    ASSERT_DONE(input().click_element(row(id), button));
  }

  // The tab showing the connection named `name`.
  std::string tab_of(const std::string& name) {
    const Json id = js_value(page(),
                             "const t = [...document.querySelectorAll('[data-tab-id]')]"
                             ".find((e) => e.textContent.includes(arguments[0]));"
                             "return t ? t.dataset.tabId : null;",
                             Json::array({name}));
    return id.is_string() ? "[data-tab-id='" + id.get<std::string>() + "']" : "";
  }

  // Opens the local shell connection `id` with a double click on its row (in sight) and waits
  // for its tab, answering the question to run a local program the first time.
  void open_shell(const std::string& id, const std::string& name) {
    auto at = input().centre_of(row(id));
    ASSERT_DONE(at);
    input().move(at->first, at->second);
    input().click();
    input().click();
    ASSERT_DONE(
        page().wait("const b = [...document.querySelectorAll('[role=dialog] button')].find((e) => "
                    "e.textContent.trim() === 'Executar'); if (b) b.click();"
                    "return [...document.querySelectorAll('[data-tab-id]')].some((e) => "
                    "e.textContent.includes('" +
                    name + "'));"));
  }

  // Types `text` into the filter with real keys until the tree shows only the folder and the
  // connection it names.
  void filter_to(const std::string& text) {
    ASSERT_DONE(input().click_element("#tree-filter"));
    input().type(text, kPerKey);
    ASSERT_DONE(page().wait_true("document.getElementById('tree-filter').value === '" + text +
                                 "' && document.querySelectorAll('.tree-row').length === 2"));
  }

  void clear_filter() {
    ASSERT_DONE(input().click_element(".tree-filter button[title='Limpar']"));
    ASSERT_DONE(page().wait_true("document.getElementById('tree-filter').value === ''"));
  }

  TempDir data_;
  std::unique_ptr<Page> page_;
  std::unique_ptr<RealInput> input_;
};

TEST_F(TreeEndToEnd, KeysMoveTheSelectionToRowsNotDrawnYetAndScrollThemIntoSight) {
  expect_few_rows_drawn();
  click_row(connection_id(0, 0));
  expect_selected_in_sight(connection_id(0, 0));
  // (key, the row selected after it)
  const std::pair<const char*, std::string> steps[] = {
      {"End", connection_id(kFolders - 1, kPerFolder - 1)},
      {"Up", connection_id(kFolders - 1, kPerFolder - 2)},
      {"Page_Up", ""},
      {"Home", "f00"},
      {"Down", connection_id(0, 0)},
      {"Page_Down", ""},
      {"Down", ""},
  };
  for (const auto& [key, id] : steps) {
    const Json before = js_value(page(),
                                 "return document.querySelector('.tree-row.selected')"
                                 "?.dataset.index ?? null;");
    input().key(key);
    if (!id.empty()) {
      expect_selected_in_sight(id);
      continue;
    }
    // A page away: another row, drawn and in sight.
    ASSERT_DONE(
        page().wait_true("document.querySelector('.tree-row.selected')?.dataset.index "
                         "!== '" +
                         before.get<std::string>() + "'"));
    const Json now = js_value(page(),
                              "return document.querySelector('.tree-row.selected')"
                              ".dataset.nodeId;");
    ASSERT_TRUE(now.is_string()) << now.dump();
    expect_selected_in_sight(now.get<std::string>());
  }
  expect_few_rows_drawn();
}

TEST_F(TreeEndToEnd, DragsAConnectionIntoAFolderReachedWithTheWheelDuringTheDrag) {
  const std::string moved = connection_id(0, 5), folder = "f01";
  ASSERT_EQ(js_value(page(), "return document.querySelector(arguments[0]) !== null",
                     Json::array({row(folder)})),
            Json(false))
      << "the folder should be out of view, not drawn";
  auto from = input().centre_of(row(moved));
  ASSERT_DONE(from);
  input().move(from->first, from->second);
  input().button(1, true);
  input().move(from->first, from->second + 6);
  input().move(from->first, from->second + 12);
  ASSERT_DONE(page().wait_for("#tree-drag-ghost"));
  // The wheel under the pointer scrolls the tree until the folder is in sight.
  bool reached = false;
  for (int turn = 0; turn < 200 && !reached; ++turn) {
    input().wheel(2);
    ASSERT_DONE(page().settle());
    reached = js_value(page(),
                       "const f = document.querySelector(arguments[0]); if (!f) return false;"
                       "const r = f.getBoundingClientRect();"
                       "const t = document.querySelector('.tree').getBoundingClientRect();"
                       "return r.top >= t.top && r.bottom <= t.bottom;",
                       Json::array({row(folder)})) == Json(true);
  }
  ASSERT_TRUE(reached);
  // The wheel scrolls smoothly: once it has come to rest.
  ASSERT_DONE(
      page().wait("const t = document.querySelector('.tree').scrollTop;"
                  "const rest = window.__treeTop === t; window.__treeTop = t; return rest;"));
  const Json at = js_value(page(),
                           "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                           "return [Math.round(r.left + r.width / 2), Math.round(r.top + "
                           "r.height * 0.6)];",
                           Json::array({row(folder)}));
  input().move(at[0].get<int>(), at[1].get<int>());
  input().move(at[0].get<int>() + 2, at[1].get<int>());
  ASSERT_DONE(page().wait_for("#tree-drag-ghost:not(.no-target)"));
  input().button(1, false);
  // Under the folder now, and so stored.
  ASSERT_DONE(page().wait_true("document.querySelector(\"" + row(moved) +
                               "\")?.dataset.parentFolder === '" + folder + "'"));
  // The page saves after it draws the move: wait for the save.
  const auto stored_inside = [&] {
    const auto stored = page().invoke("workspace_load");
    if (!stored.has_value()) return false;
    const Json& nodes = (*stored)["ok"]["projects"][0]["nodes"];
    if (!nodes.is_array()) return false;
    for (const auto& f : nodes)
      if (f["id"] == folder)
        for (const auto& c : f["children"])
          if (c["id"] == moved) return true;
    return false;
  };
  EXPECT_TRUE(eventually(stored_inside, std::chrono::seconds(60), kProgramPoll));
  expect_few_rows_drawn();
}

TEST_F(TreeEndToEnd, TheMenuOfARowFarDownActsOnThatRow) {
  const std::string last = connection_id(kFolders - 1, kPerFolder - 1);
  click_row(connection_id(0, 1));
  input().key("End");
  expect_selected_in_sight(last);
  // Another row selected first: the right click selects the one under the pointer.
  input().key("Up");
  expect_selected_in_sight(connection_id(kFolders - 1, kPerFolder - 2));
  click_row(last, 3);
  ASSERT_DONE(page().wait_for(".menu [role='menuitem']"));
  expect_selected_in_sight(last);
  const Json entry = js_value(page(),
                              "const i = [...document.querySelectorAll('.menu [role=menuitem]')]"
                              ".find((e) => e.textContent.trim() === 'Duplicar');"
                              "if (!i) return null; const r = i.getBoundingClientRect();"
                              "return [Math.round(r.left + r.width / 2), Math.round(r.top + "
                              "r.height / 2)];");
  ASSERT_TRUE(entry.is_array()) << "no entry Duplicar";
  input().move(entry[0].get<int>(), entry[1].get<int>());
  input().click();
  // The copy lies beside the row in its folder, at the end of the tree.
  ASSERT_DONE(page().wait_true("Number(document.querySelector('.tree').dataset.rows) === " +
                               std::to_string(kFolders * (kPerFolder + 1) + 2)));
  // The tree takes the keys again after a click on the row, still in sight.
  click_row(last);
  input().key("End");
  ASSERT_DONE(
      page().wait_true("(() => { const s = document.querySelector('.tree-row.selected');"
                       " return !!s && s.dataset.parentFolder === 'f49' &&"
                       " s.textContent.includes('server-49-39 (cópia)'); })()"));
  expect_few_rows_drawn(kFolders * (kPerFolder + 1) + 2);
}

TEST_F(TreeEndToEnd, ARowSelectedThroughTheFilterOrATabIsBroughtIntoSight) {
  const std::string far = connection_id(37, 21), last = connection_id(kFolders - 1, kPerFolder - 1);
  // Found with the filter, selected, and still in sight once the filter is cleared.
  filter_to("server-37-21");
  click_row(far);
  clear_filter();
  expect_selected_in_sight(far);
  expect_few_rows_drawn();

  // Two tabs of connections at both ends of the tree; choosing a tab selects its row.
  filter_to("server-49-39");
  open_shell(last, "server-49-39");
  clear_filter();
  expect_selected_in_sight(last);
  filter_to("server-00-00");
  open_shell(connection_id(0, 0), "server-00-00");
  clear_filter();
  expect_selected_in_sight(connection_id(0, 0));
  // (tab, the row selected and in sight after a click on it)
  const std::pair<std::string, std::string> tabs[] = {
      {"server-49-39", last}, {"server-00-00", connection_id(0, 0)}, {"server-49-39", last}};
  for (const auto& [name, id] : tabs) {
    const std::string tab = tab_of(name);
    ASSERT_FALSE(tab.empty()) << name;
    ASSERT_DONE(input().click_element(tab));
    expect_selected_in_sight(id);
  }
}

}  // namespace
}  // namespace pallwyn::test
