// The terminal's search box over a full scrollback, as a user drives it: opened with
// Ctrl+Shift+F, a term typed with real X keys, the count exact over every kept line, Enter and
// Shift+Enter going round the matches, a term the scrollback no longer holds found nowhere.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "harness/e2e_workspace.hpp"
#include "harness/page.hpp"
#include "harness/shell_tab.hpp"
#include "harness/temp_dir.hpp"
#include "harness/x_input.hpp"

namespace pallwyn::test {
namespace {

constexpr std::chrono::milliseconds kPerKey{40};

// How often `needle` stands in `text`, overlaps counted.
int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(TerminalSearchEndToEnd, CountsEveryKeptMatchAndGoesRoundWithEnterAndShiftEnter) {
  TempDir data;
  write_e2e_workspace(data.path(), Json::array({local_shell_connection("c-shell", "search-shell")}),
                      {{"settings", Json::object()}, {"tabGroups", Json::array()}});
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  ASSERT_DONE(page.wait_for("[data-kind='connection'][data-node-id='c-shell']"));
  RealInput input(page);
  ASSERT_DONE(input.attach());
  ASSERT_DONE(open_local_shell_tab(page, input, "c-shell"));
  ASSERT_DONE(input.click_element(".terminal-pane .xterm"));

  // More lines than the scrollback keeps: the first ones are gone from it.
  input.type("seq -f 'line %06g' 1 30000; echo fim$((40+2))\n", kPerKey);
  ASSERT_DONE(page.wait_true(
      "(document.querySelector('.terminal-host')?.terminalText ?? '').includes('fim42')", 120));
  const auto kept = page.js("return document.querySelector('.terminal-host').terminalText;");
  ASSERT_DONE(kept);
  const std::string text = kept->get<std::string>();
  ASSERT_EQ(occurrences(text, "line 000001\n"), 0) << "the scrollback kept every line";

  input.key("ctrl+shift+f");
  ASSERT_DONE(page.wait_true("document.activeElement?.closest('.terminal-search') != null"));
  const auto count_is = [&](const std::string& want) {
    return page.wait_true(
        "document.querySelector('.terminal-search .search-count')"
        "?.textContent === " +
        Json(want).dump());
  };

  // Ten lines 029990…029999, the last ones printed: the first of them active.
  input.type("line 02999", kPerKey);
  const int matches = occurrences(text, "line 02999");
  ASSERT_EQ(matches, 10);
  ASSERT_DONE(count_is("1 de 10"));
  input.key("Return");
  ASSERT_DONE(count_is("2 de 10"));
  input.key("shift+Return");
  input.key("shift+Return");
  ASSERT_DONE(count_is("10 de 10"));
  input.key("Return");
  ASSERT_DONE(count_is("1 de 10"));

  // A shorter term: every kept "line 02" (the count of the whole scrollback, not of a window
  // of highlights).
  input.key("BackSpace");
  input.key("BackSpace");
  input.key("BackSpace");
  const int wide = occurrences(text, "line 02");
  ASSERT_GT(wide, 1000);
  ASSERT_DONE(
      page.wait_true("(document.querySelector('.terminal-search .search-count')"
                     "?.textContent ?? '').endsWith(' de " +
                     std::to_string(wide) + "')"));

  // A line the scrollback no longer holds.
  input.key("ctrl+a");
  input.type("line 000001", kPerKey);
  ASSERT_DONE(count_is("Nada encontrado"));
  input.key("Escape");
  ASSERT_DONE(page.wait_true("!document.querySelector('.terminal-search')"));
  page.request_exit();
}

}  // namespace
}  // namespace pallwyn::test
