// Buttons stay where the pointer expects them while a message comes beside them: the AI
// settings' connection test does not move when the stored key's line, then its warning, come.
#include <gtest/gtest.h>

#include <string>

#include "harness/page.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

// The button's box in the dialog body's content, whatever the body is scrolled to (a
// WebDriver click scrolls its element into view).
constexpr const char* kTestButtonBox = R"(
    const b = [...document.querySelectorAll('#settings-dialog button')]
        .find((e) => e.textContent === 'Testar conexão');
    if (!b) return null;
    const body = b.closest('.dialog-body');
    const r = b.getBoundingClientRect(), o = body.getBoundingClientRect();
    return [r.left - o.left, r.top - o.top + body.scrollTop, r.width, r.height];)";

TEST(SteadyButtonsEndToEnd, TheAiConnectionTestStaysPutAsTheKeysLineAndWarningCome) {
  TempDir data;
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  ASSERT_DONE(page.js_click("#activity-settings"));
  ASSERT_DONE(page.click("#settings-dialog [data-tab='ai']"));
  ASSERT_DONE(page.wait_for("#settings-ai-base-url"));
  ASSERT_DONE(page.replace("#settings-ai-base-url", "http://127.0.0.1:8008/v1"));
  ASSERT_DONE(page.replace("#settings-ai-model", "m"));
  ASSERT_DONE(
      page.wait_true("!document.getElementById('settings-ai-key-binding') && "
                     "document.getElementById('settings-ai-base-url').value.endsWith(':8008/v1')"));
  const Json before = js_value(page, kTestButtonBox);
  ASSERT_TRUE(before.is_array()) << before.dump();

  // A key stored for this address: its line comes under the key field.
  ASSERT_DONE(page.type("#settings-ai-key", "sk-test-0123"));
  ASSERT_DONE(page.click_xpath("//div[@id='settings-dialog']//button[text()='Guardar']"));
  ASSERT_DONE(
      page.wait_true("(document.getElementById('settings-ai-key-binding')?.textContent ?? '')"
                     ".startsWith('Guardada para http://127.0.0.1:8008')"));
  EXPECT_EQ(js_value(page, kTestButtonBox), before);

  // Another address: the key is not sent there, and the warning says so.
  ASSERT_DONE(page.replace("#settings-ai-base-url", "http://127.0.0.1:8009/v1"));
  ASSERT_DONE(page.wait_true(
      "document.getElementById('settings-ai-key-binding')?.getAttribute('role') === 'alert'"));
  EXPECT_EQ(js_value(page, kTestButtonBox), before);
}

}  // namespace
}  // namespace pallwyn::test
