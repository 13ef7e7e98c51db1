#include "harness/desktop_input.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "harness/test_app.hpp"

namespace pallwyn::test {

using namespace std::chrono_literals;

Outcome<void> wait_picture_by(Page& page, const std::string& who, int seconds) {
  return page.wait(
      "return document.querySelector('.desktop-area')?.dataset.picture === " + Json(who).dump(),
      seconds);
}

Outcome<std::pair<int, int>> shown_point(Page& page, int x, int y) {
  // The page's own mapping, as the window draws it while it does: a picture that nearly
  // fills its box is shown at its real size from a whole pixel.
  auto r = page.js(R"(const [x, y] = arguments;
    const area = document.querySelector('.desktop-area');
    const c = area?.querySelector('canvas.desktop-canvas');
    if (!c || c.width === 0) return null;
    const b = c.getBoundingClientRect();
    const byWindow = area.dataset.picture === 'window';
    let scale = Math.min(b.width / c.width, b.height / c.height);
    if (byWindow && scale >= 1 && scale < 1.02) scale = 1;
    let ox = b.left + (b.width - c.width * scale) / 2;
    let oy = b.top + (b.height - c.height * scale) / 2;
    if (byWindow) { ox = Math.round(ox); oy = Math.round(oy); }
    return [Math.round(ox + x * scale), Math.round(oy + y * scale)];)",
                   Json::array({x, y}));
  if (!r) return std::unexpected(r.error());
  if (!r->is_array()) return std::unexpected("no picture in the tab");
  return std::pair{(*r)[0].get<int>(), (*r)[1].get<int>()};
}

Outcome<void> keep_toast_up(Page& page) {
  auto r = page.js(R"(
    const ask = () => document.querySelector(".desktop-tools [data-action='type-clipboard']")
      ?.click();
    clearInterval(window.__toastKept);
    window.__toastKept = setInterval(ask, 1500);
    ask();
    return true;)");
  if (!r) return std::unexpected(r.error());
  return page.wait("return document.querySelector('.toasts .toast') !== null", 30);
}

Outcome<void> stop_toast(Page& page) {
  auto r = page.js(R"(
    clearInterval(window.__toastKept);
    for (const b of document.querySelectorAll('.toasts .toast button')) b.click();
    return true;)");
  if (!r) return std::unexpected(r.error());
  return page.wait("return document.querySelector('.toasts .toast') === null", 30);
}

void check_pointer(RemoteDesktop& d, const std::string& what) {
  const auto [bx, by] = d.background;
  auto at = shown_point(d.page, bx, by);
  ASSERT_TRUE(at.has_value()) << what << ": " << at.error();
  // A step before the point, so that the last move is a move whatever came before.
  d.input.move(at->first - 9, at->second - 7);
  d.input.move(at->first, at->second);
  std::pair<int, int> last{-1, -1};
  ASSERT_TRUE(d.root.pointer_becomes(bx, by, 30s, &last))
      << what << ": the pointer, moved to page " << at->first << "," << at->second << ", is at "
      << last.first << "," << last.second << " on the server, not " << bx << "," << by;

  const auto pressed = [&](int button) -> std::string {
    const std::size_t before = d.root.presses().size();
    if (button <= 3)
      d.input.click(button);
    else
      d.input.wheel(button == 5 ? 1 : -1);
    const auto press = d.root.wait_press(button, before, 30s);
    if (!press) return "no press of button " + std::to_string(button) + "; " + d.root.describe();
    if (press->x != bx || press->y != by)
      return "button " + std::to_string(button) + " at " + std::to_string(press->x) + "," +
             std::to_string(press->y) + ", not " + std::to_string(bx) + "," + std::to_string(by);
    return "";
  };
  EXPECT_EQ(pressed(1), "") << what << ": a click";
  EXPECT_EQ(pressed(5), "") << what << ": the wheel turned down";
  EXPECT_EQ(pressed(4), "") << what << ": the wheel turned up";
}

void check_keys(RemoteDesktop& d, const std::string& text, const std::string& want,
                const std::string& what, bool click_first) {
  auto at = shown_point(d.page, d.xterm.first, d.xterm.second);
  ASSERT_TRUE(at.has_value()) << what << ": " << at.error();
  d.input.move(at->first - 9, at->second - 7);
  d.input.move(at->first, at->second);
  ASSERT_TRUE(d.root.pointer_becomes(d.xterm.first, d.xterm.second, 30s))
      << what << ": the pointer never reached the xterm; " << d.root.describe();
  if (click_first) d.input.click();
  d.input.type(text, 15ms);
  std::string got;
  EXPECT_TRUE(eventually(
      [&] {
        got = d.typed();
        return got == want;
      },
      60s))
      << what << ": the xterm has \"" << got << "\", not \"" << want << "\"";
}

}  // namespace pallwyn::test
