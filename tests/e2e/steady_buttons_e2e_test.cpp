// Buttons stay where the pointer expects them while a message comes beside them: the AI
// settings' connection test does not move when the stored key's line, then its warning, come;
// the port check's "Testar" stays put as the dialog's results fill it.
#include <gtest/gtest.h>

#include <string>

#include "harness/e2e_workspace.hpp"
#include "harness/loopback.hpp"
#include "harness/page.hpp"
#include "harness/temp_dir.hpp"
#include "harness/x_input.hpp"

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

// A dialog opened centred keeps its row of buttons as its content grows: the port check's
// "Testar", clicked with the real pointer, is where it was before the results came.
TEST(SteadyButtonsEndToEnd, ThePortCheckButtonStaysUnderThePointerAsResultsCome) {
  auto open = listen_on_loopback(16);
  auto [closed_fd, closed_port] = bound_on_loopback();
  TempDir data;
  write_e2e_workspace(data.path(), Json::array(),
                      {{"settings", Json::object()}, {"tabGroups", Json::array()}});
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  // "Ferramentas" → "Testar portas…", found by its label.
  ASSERT_DONE(page.wait(R"(
      for (const b of document.querySelectorAll('.menu-button')) {
        b.click();
        const it = [...document.querySelectorAll('.menu-item')]
            .find((m) => m.querySelector('.menu-label')?.textContent === 'Testar portas…');
        if (it) { it.click(); return true; }
        b.click();
      }
      return false;)"));
  ASSERT_DONE(page.wait_for("#port-check-dialog #ports-run"));
  ASSERT_DONE(page.replace("#ports-host", "127.0.0.1"));
  ASSERT_DONE(
      page.replace("#ports-list", std::to_string(closed_port) + ", " + std::to_string(open.port)));
  constexpr const char* kRunBox = R"(
      const r = document.querySelector('#port-check-dialog #ports-run')?.getBoundingClientRect();
      return r ? [Math.round(r.left), Math.round(r.top), Math.round(r.width)] : null;)";
  ASSERT_DONE(page.settle());
  const Json before = js_value(page, kRunBox);
  ASSERT_TRUE(before.is_array()) << before.dump();

  RealInput input(page);
  ASSERT_DONE(input.attach());
  ASSERT_DONE(input.click_element("#port-check-dialog #ports-run"));
  ASSERT_DONE(
      page.wait_true("document.querySelectorAll('#ports-table tbody tr').length === 2 && "
                     "document.querySelector('#port-check-dialog #ports-run') !== null"));
  ASSERT_DONE(page.settle());
  EXPECT_EQ(js_value(page, kRunBox), before);
  // A second run from the same spot: the button is still under the pointer. The run starts
  // with a fresh table, so its end is the new rows with the button back.
  js_value(page, "window.__firstRow = document.querySelector('#ports-table tbody tr'); return 1;");
  ASSERT_DONE(input.click_element("#port-check-dialog #ports-run"));
  ASSERT_DONE(
      page.wait_true("document.querySelectorAll('#ports-table tbody tr').length === 2 && "
                     "document.querySelector('#ports-table tbody tr') !== window.__firstRow && "
                     "document.querySelector('#port-check-dialog #ports-run') !== null"));
  ASSERT_DONE(page.settle());
  EXPECT_EQ(js_value(page, kRunBox), before);
  ::close(open.fd);
  ::close(closed_fd);
}

}  // namespace
}  // namespace pallwyn::test
