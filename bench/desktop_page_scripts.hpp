#pragma once
// Page scripts the desktop-tab benchmarks run in the real window through WebDriver.

namespace pallwyn {

// One key typed on the tab's desktop area; answers when, in wall-clock milliseconds.
constexpr const char* kTypeOne = R"(
  const [i] = arguments;
  const area = document.querySelector('.desktop-area');
  const k = 'abcdefghijklmnopqrstuvwxyz'[i % 26];
  const code = 'Key' + k.toUpperCase();
  const t0 = performance.timeOrigin + performance.now();
  area.dispatchEvent(new KeyboardEvent('keydown', { code, key: k, bubbles: true, cancelable: true }));
  area.dispatchEvent(new KeyboardEvent('keyup', { code, key: k, bubbles: true, cancelable: true }));
  return t0;)";

}  // namespace pallwyn
