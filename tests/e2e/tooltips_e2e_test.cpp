// The page's tooltips in the real window, with the real pointer: one at the window's right
// edge stays inside it, a press on its button takes it away, and none is left standing over
// the lock screen that button opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/page.hpp"
#include "harness/temp_dir.hpp"
#include "harness/x_input.hpp"

namespace pallwyn::test {
namespace {

constexpr const char* kShownTip =
    "(() => { const t = document.getElementById('ui-tooltip');"
    " return !!t && !t.hidden && t.textContent; })()";

TEST(TooltipsEndToEnd, StayInsideTheWindowAndGoWhenTheirButtonIsPressed) {
  TempDir data;
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  ASSERT_DONE(page.wait_for("#lock-button"));

  RealInput input(page);
  ASSERT_DONE(input.attach());
  // The lock button sits at the top bar's right end: its tooltip would run out of the window.
  auto at = input.centre_of("#lock-button");
  ASSERT_TRUE(at) << at.error();
  input.move(at->first - 2, at->second);
  input.move(at->first, at->second);
  ASSERT_DONE(page.wait_true(kShownTip));
  EXPECT_EQ(js_value(page, "return document.getElementById('ui-tooltip').textContent"),
            Json("Bloquear cofre"));
  const Json box = js_value(page, R"(
    const r = document.getElementById('ui-tooltip').getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom, window.innerWidth, window.innerHeight];)");
  ASSERT_TRUE(box.is_array()) << box.dump();
  EXPECT_GE(box[0].get<double>(), 0);
  EXPECT_GE(box[1].get<double>(), 0);
  EXPECT_LE(box[2].get<double>(), box[4].get<double>());
  EXPECT_LE(box[3].get<double>(), box[5].get<double>());
  // The window shows no tooltip of its own meanwhile: the title is held away.
  EXPECT_EQ(js_value(page, "return document.getElementById('lock-button').hasAttribute('title')"),
            Json(false));

  // The press locks the vault: the tooltip goes and does not come back over the lock screen.
  input.click();
  ASSERT_DONE(page.wait_for(".lock-screen"));
  ASSERT_DONE(page.wait_true("document.getElementById('ui-tooltip')?.hidden === true"));
  input.move(at->first + 1, at->second + 1);
  input.move(at->first, at->second);
  ASSERT_DONE(page.settle());
  EXPECT_EQ(js_value(page, "return document.getElementById('ui-tooltip')?.hidden ?? true"),
            Json(true));
}

}  // namespace
}  // namespace pallwyn::test
