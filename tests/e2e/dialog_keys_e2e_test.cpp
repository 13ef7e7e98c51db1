// Keys typed the moment a dialog opens, as a user does who knows where the focus will be: a real
// click opens the connection editor (from the project's button or from a menu) and real keys
// follow at once, with every core kept busy. Every key reaches the field that takes the focus,
// from the first, round after round.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "harness/busy_load.hpp"
#include "harness/e2e_workspace.hpp"
#include "harness/page.hpp"
#include "harness/temp_dir.hpp"
#include "harness/x_input.hpp"

namespace pallwyn::test {
namespace {

constexpr int kRounds = 16;
constexpr std::chrono::milliseconds kPerKey{10};
constexpr int kGuardSeconds = 30;

// Waits for the field to hold `text`; says what it holds when it never does.
::testing::AssertionResult field_holds(Page& page, const std::string& css, const std::string& text,
                                       int round) {
  const std::string value = "document.querySelector(" + Json(css).dump() + ")?.value";
  if (page.wait_true(value + " === " + Json(text).dump(), kGuardSeconds))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "round " << round << ": " << css << " holds "
         << js_value(page, "return " + value + " ?? null;").dump() << " after typing "
         << Json(text).dump() << "; the focus is on "
         << js_value(page,
                     "const e = document.activeElement;"
                     "return e ? e.tagName + '#' + e.id + '.' + e.className : null;")
                .dump();
}

Outcome<void> closed(Page& page) {
  return page.wait_true("!document.getElementById('connection-dialog')", kGuardSeconds);
}

// Where the last click before the keys goes (the one that opens the editor, or its host field),
// once what comes before it (a menu opened, a kind picked, with real clicks) is done.
using Opener = Outcome<std::pair<int, int>> (*)(Page&, RealInput&);

// The menu entry of that text in the open menu, where a real click will choose it.
Outcome<std::pair<int, int>> menu_entry(Page& page, RealInput& input, const std::string& text) {
  if (auto shown = page.wait_true(
          "(() => { const e = [...document.querySelectorAll('.menu-layer [role=menuitem]')]"
          ".find((e) => e.textContent.trim() === " +
              Json(text).dump() + "); if (e) e.dataset.chosen = 'yes'; return !!e; })()",
          kGuardSeconds);
      !shown)
    return std::unexpected(shown.error());
  return input.centre_of("[data-chosen='yes']");
}

struct Way {
  const char* name;
  Opener open;
};
const Way kWays[] = {
    {"the project's button",
     [](Page&, RealInput& input) {
       return input.centre_of("[data-project-row] [data-action='new-connection']");
     }},
    {"the Session menu",
     [](Page& page, RealInput& input) -> Outcome<std::pair<int, int>> {
       if (auto done = input.click_element("[data-menu='Sessão']"); !done)
         return std::unexpected(done.error());
       return menu_entry(page, input, "Nova conexão…");
     }},
    {"the project's context menu",
     [](Page& page, RealInput& input) -> Outcome<std::pair<int, int>> {
       if (auto done = input.click_element("[data-project-row] .tree-name", 3); !done)
         return std::unexpected(done.error());
       return menu_entry(page, input, "Nova conexão…");
     }},
    {"the FTP kind, then the host field",
     [](Page& page, RealInput& input) -> Outcome<std::pair<int, int>> {
       if (auto done = input.click_element("[data-project-row] [data-action='new-connection']");
           !done)
         return std::unexpected(done.error());
       if (auto done = page.wait_for("#connection-dialog [data-kind='ftp']"); !done)
         return std::unexpected(done.error());
       auto host = input.centre_of("#connection-host");
       if (!host) return host;
       if (auto done = input.click_element("#connection-dialog [data-kind='ftp']"); !done)
         return std::unexpected(done.error());
       return host;
     }},
};

TEST(DialogKeysEndToEnd, KeysTypedAsTheConnectionEditorOpensAllReachItsHostField) {
  TempDir data;
  write_e2e_workspace(data.path(),
                      Json::array({Json{{"kind", "connection"},
                                        {"id", "c1"},
                                        {"name", "existing"},
                                        {"protocol", "ssh"},
                                        {"ssh",
                                         {{"host", "10.0.0.1"},
                                          {"port", 22},
                                          {"username", "deploy"},
                                          {"auth", {{"method", "password"}}}}}}}),
                      {{"settings", Json::object()}, {"tabGroups", Json::array()}});
  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  ASSERT_DONE(page.wait_for("[data-project-row] [data-action='new-connection']"));
  ASSERT_DONE(page.wait("return document.querySelector('.dialog-backdrop') === null"));
  RealInput input(page);
  ASSERT_DONE(input.attach());
  const BusyLoad load;
  for (int round = 0; round < kRounds; ++round) {
    for (const Way& way : kWays) {
      SCOPED_TRACE(way.name);
      auto at = way.open(page, input);
      ASSERT_DONE(at);
      input.move(at->first, at->second);
      input.click();
      input.type("127.0.0.1", kPerKey);
      EXPECT_TRUE(field_holds(page, "#connection-host", "127.0.0.1", round));
      input.key("Escape");
      ASSERT_DONE(closed(page));
    }
  }
}

// The page stalls on the click that opens the editor for longer than the window waits for a
// page that shows no progress (a first launch on a loaded machine does that): the keys typed
// after the click still wait for it, and the first of them is not handed to the page before the
// click has opened the editor.
TEST(DialogKeysEndToEnd, KeysTypedAsTheConnectionEditorOpensWaitForAPageThatStallsOnTheClick) {
  TempDir data;
  write_e2e_workspace(data.path(), Json::array(),
                      {{"settings", Json::object()}, {"tabGroups", Json::array()}});
  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  ASSERT_DONE(page.wait_for("[data-project-row] [data-action='new-connection']"));
  ASSERT_DONE(page.wait("return document.querySelector('.dialog-backdrop') === null"));
  RealInput input(page);
  ASSERT_DONE(input.attach());
  auto button = input.centre_of("[data-project-row] [data-action='new-connection']");
  ASSERT_DONE(button);
  input.move(button->first, button->second);
  ASSERT_DONE(page.js(R"(
    window.addEventListener('pointerdown', () => {
      const start = performance.now();
      while (performance.now() - start < 7000);
    }, { once: true });
    return true;)"));
  input.click();
  input.type("127.0.0.1", kPerKey);
  EXPECT_TRUE(field_holds(page, "#connection-host", "127.0.0.1", 0));
}

}  // namespace
}  // namespace pallwyn::test
