// The terminal's GPU box as the user meets it: clicked with the real pointer it turns off and
// on, "Salvar" stores it, and its note says that it takes effect at the next start and why this
// start draws as it does. Forced composited, a terminal draws with WebGL and what it prints is
// on the X screen; switched off, it draws the same with its DOM renderer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "harness/e2e_workspace.hpp"
#include "harness/page.hpp"
#include "harness/screen.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "harness/x_input.hpp"

namespace pallwyn::test {
namespace {

using namespace std::chrono_literals;

Json local_shell() {
  return {{"kind", "connection"},
          {"id", "c-shell"},
          {"name", "shell-gpu"},
          {"protocol", "shell"},
          {"shell", {{"program", "/bin/sh"}}}};
}

void seed(const std::filesystem::path& data) {
  write_e2e_workspace(
      data, Json::array({local_shell()}),
      {{"settings", {{"terminal", {{"cursorBlink", false}}}}}, {"tabGroups", Json::array()}});
}

// The stored "gpu" of the terminal settings once the page saved it as `want`.
bool stored_gpu_becomes(Page& page, bool want) {
  Json gpu;
  return eventually(
      [&] {
        const auto stored = page.invoke("workspace_load");
        if (!stored.has_value()) return false;
        gpu = (*stored)["ok"]["settings"]["terminal"]["gpu"];
        return gpu.is_boolean() && gpu.get<bool>() == want;
      },
      60s, kProgramPoll);
}

Outcome<void> open_terminal_settings(Page& page, RealInput& input) {
  if (auto r = input.click_element("#activity-settings"); !r) return r;
  if (auto r = page.wait_for("#settings-dialog button[data-tab='terminal']"); !r) return r;
  if (auto r = input.click_element("#settings-dialog button[data-tab='terminal']"); !r) return r;
  return page.wait_for("#settings-gpu");
}

constexpr const char* kBoxChecked = "document.getElementById('settings-gpu').checked";
constexpr const char* kNoteState =
    "return document.getElementById('settings-gpu-note')?.dataset.gpuState ?? null;";
constexpr const char* kNoteText =
    "return document.getElementById('settings-gpu-note')?.textContent ?? null;";

TEST(GpuSettingEndToEnd, TheBoxTogglesIsStoredAndSaysWhenAndWhyItTakesEffect) {
  TempDir data;
  seed(data.path());
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  RealInput input(page);
  ASSERT_DONE(input.attach());
  ASSERT_DONE(open_terminal_settings(page, input));

  // On by default; this display has no graphics card, or none the probe could read.
  ASSERT_DONE(page.wait_true(kBoxChecked));
  ASSERT_DONE(page.wait_true("document.getElementById('settings-gpu-note').dataset.gpuState"));
  const Json state = js_value(page, kNoteState);
  ASSERT_TRUE(state == "software" || state == "unknown") << state.dump();
  const std::string note = js_value(page, kNoteText).get<std::string>();
  EXPECT_NE(note.find("Passa a valer no próximo início do programa."), std::string::npos) << note;
  const std::string why = state == "software"
                              ? "Indisponível nesta máquina: só há desenho por software"
                              : "Indisponível: não foi possível ler a placa de vídeo";
  EXPECT_NE(note.find(why), std::string::npos) << note;

  // Off with a click, stored by "Salvar".
  ASSERT_DONE(input.click_element("#settings-gpu"));
  ASSERT_DONE(page.wait_true("!" + std::string(kBoxChecked)));
  ASSERT_DONE(input.click_element("#settings-save"));
  ASSERT_DONE(page.wait_true("!document.getElementById('settings-dialog')"));
  EXPECT_TRUE(stored_gpu_becomes(page, false));

  // Opened again it shows what is stored, and this start's drawing is unchanged.
  ASSERT_DONE(open_terminal_settings(page, input));
  ASSERT_DONE(page.wait_true("!" + std::string(kBoxChecked)));
  EXPECT_EQ(js_value(page, kNoteState), state);
  ASSERT_DONE(input.click_element("#settings-gpu"));
  ASSERT_DONE(page.wait_true(kBoxChecked));
  ASSERT_DONE(input.click_element("#settings-save"));
  EXPECT_TRUE(stored_gpu_becomes(page, true));
}

// Pixels of the terminal's box on the screen that are not its background colour (its corner).
Outcome<int> drawn_pixels(Page& page) {
  const Json box = js_value(page, R"(
      const e = document.querySelector('.tab-content:not([hidden]) .terminal-host .xterm-screen');
      if (!e) return null;
      const r = e.getBoundingClientRect();
      return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];)");
  if (!box.is_array()) return std::unexpected("no terminal on the page");
  auto picture = window_box_on_screen(box[0].get<int>(), box[1].get<int>(), box[2].get<int>(),
                                      box[3].get<int>());
  if (!picture) return std::unexpected(picture.error());
  const std::uint8_t* bg = picture->at(picture->width - 1, picture->height - 1);
  int drawn = 0;
  for (int y = 0; y < picture->height; ++y)
    for (int x = 0; x < picture->width; ++x) {
      const std::uint8_t* p = picture->at(x, y);
      if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 96) ++drawn;
    }
  return drawn;
}

TEST(GpuSettingEndToEnd, ComposedTheTerminalDrawsWithWebglAndItsTextIsOnTheScreen) {
  TempDir data;
  seed(data.path());
  Page page(data.path(), {.env = {{"PALLWYN_COMPOSITING", "on"}}});
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  ASSERT_DONE(page.double_click("[data-kind='connection'][data-node-id='c-shell']"));
  ASSERT_DONE(page.wait(
      "const b = [...document.querySelectorAll('[role=dialog] button')].find((e) => "
      "e.textContent.trim() === 'Executar'); if (!b) return false; b.click(); return true;"));
  const std::string host = "document.querySelector('.tab-content:not([hidden]) .terminal-host')";
  ASSERT_DONE(page.wait_true(host + "?.dataset.renderer === 'webgl' || " + host +
                             "?.dataset.renderer === 'failed'"));
  ASSERT_EQ(js_value(page, "return " + host + ".dataset.renderer;"), "webgl");
  ASSERT_DONE(page.wait_true("/[$#] $/m.test(" + host + ".terminalText)"));

  RealInput input(page);
  ASSERT_DONE(input.attach());
  ASSERT_DONE(input.click_element(".tab-content:not([hidden]) .terminal-host .xterm-screen"));
  input.move_away();
  auto before = drawn_pixels(page);
  ASSERT_DONE(before);
  // Three rows of 60 full blocks.
  input.type("for i in 1 2 3; do printf '\\342\\226\\210%.0s' $(seq 60); echo; done\n", 20ms);
  ASSERT_DONE(page.wait_true(host + ".terminalText.includes('" + std::string(60, 'x') + "'" +
                             ".replaceAll('x', '\\u2588'))"));
  // 180 cells of at least 7 × 14 pixels, most of each drawn.
  int after = 0;
  EXPECT_TRUE(eventually(
      [&] {
        auto n = drawn_pixels(page);
        after = n ? *n : 0;
        return n && *n - *before > 180 * 7 * 14 / 2;
      },
      60s, kProgramPoll))
      << "before " << *before << ", after " << after;

  // Switched off, the terminal drops WebGL at once and the DOM renderer shows the same rows.
  ASSERT_DONE(open_terminal_settings(page, input));
  ASSERT_DONE(page.wait_true(kBoxChecked));
  EXPECT_EQ(js_value(page, kNoteState), "forced-on");
  ASSERT_DONE(input.click_element("#settings-gpu"));
  ASSERT_DONE(page.wait_true("!" + std::string(kBoxChecked)));
  ASSERT_DONE(input.click_element("#settings-save"));
  ASSERT_DONE(page.wait_true("!document.getElementById('settings-dialog')"));
  ASSERT_DONE(page.wait_true(host + ".dataset.renderer === 'dom'"));
  input.move_away();
  EXPECT_TRUE(eventually(
      [&] {
        auto n = drawn_pixels(page);
        after = n ? *n : 0;
        return n && *n - *before > 180 * 7 * 14 / 2;
      },
      60s, kProgramPoll))
      << "before " << *before << ", after " << after;
}

}  // namespace
}  // namespace pallwyn::test
