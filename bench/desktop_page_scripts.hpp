#pragma once
// Page scripts the desktop-tab benchmarks run in the real window through WebDriver.

namespace pallwyn {

// Keys typed on the tab's desktop area, one at a time, each timed to the xterm's first bitmap.
constexpr const char* kTypeTimed = R"(
  const [n] = arguments;
  const done = arguments[arguments.length - 1];
  const area = document.querySelector('.desktop-area');
  const out = [];
  const keys = 'abcdefghijklmnopqrstuvwxyz';
  const one = (i) => {
    if (i === n) return done(out);
    const k = keys[i % keys.length];
    const seen = window.__draws.length;
    const t0 = performance.timeOrigin + performance.now();
    const code = 'Key' + k.toUpperCase();
    area.dispatchEvent(new KeyboardEvent('keydown', { code, key: k, bubbles: true, cancelable: true }));
    area.dispatchEvent(new KeyboardEvent('keyup', { code, key: k, bubbles: true, cancelable: true }));
    const poll = () => {
      const t = window.__draws.slice(seen).find((d) => d >= t0);
      if (t !== undefined) {
        out.push(t - t0);
        setTimeout(() => one(i + 1), 40);
      } else if (performance.timeOrigin + performance.now() - t0 > 5000) {
        done({ lost: i });
      } else {
        setTimeout(poll, 1);
      }
    };
    poll();
  };
  one(0);)";

}  // namespace pallwyn
