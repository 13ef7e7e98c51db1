// The database tab's query editor as a user handles it: its whole text replaced by a paste over
// a select-all, and its text read back line by line.
#pragma once

#include <string>

#include "harness/page.hpp"

namespace pallwyn::test {

inline constexpr const char* kQueryEditor = "[data-testid='db-editor']";

// The editor's text: its lines joined (the editor draws the lines in sight, enough here).
inline const std::string kQueryText = R"(return [...document.querySelectorAll(
    "[data-testid='db-editor'] .cm-line")].map((l) => l.textContent).join('\n');)";

// Ctrl+A, then a paste of `text`: the editor's own handling of both, as from the keyboard.
inline Outcome<void> replace_query(Page& page, const std::string& text) {
  auto done = page.js(R"(
      const el = document.querySelector("[data-testid='db-editor']");
      if (!el) return false;
      el.focus();
      el.dispatchEvent(new KeyboardEvent('keydown', {
        key: 'a', code: 'KeyA', ctrlKey: true, bubbles: true, cancelable: true }));
      const data = new DataTransfer();
      data.setData('text/plain', arguments[0]);
      el.dispatchEvent(new ClipboardEvent('paste', {
        clipboardData: data, bubbles: true, cancelable: true }));
      return true;)",
                      Json::array({text}));
  if (!done) return std::unexpected(done.error());
  if (*done != Json(true)) return std::unexpected(std::string("no query editor"));
  return page.wait_true("(() => { " + kQueryText + " })() === " + Json(text).dump(), 10);
}

}  // namespace pallwyn::test
