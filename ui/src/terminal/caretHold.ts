// A terminal's keys go through the emulator's helper text area, whose caret nobody sees.
// WebKit blinks it all the same for as long as it has the focus, and every blink wakes the
// view's display link for a run of frames: an idle window with a terminal in front kept
// drawing. While that text area has the focus, in a window that has it too, the shell holds
// the caret still; any other field gets its blink back as soon as it takes the focus.
import { shell } from "../ipc/shell";

const kHelper = ".terminal-host textarea";

let held = false;
let watching = false;

function sync() {
  const active = document.activeElement;
  const hold = document.hasFocus() && !!active && active.matches(kHelper);
  if (hold === held) return;
  held = hold;
  void shell.caretHold(hold).catch(() => undefined);
}

/** Follows the focus from now on; once is enough. */
export function watchTerminalCaret() {
  if (watching) return;
  watching = true;
  // After the focus has moved: during focusout it is on its way.
  const later = () => setTimeout(sync, 0);
  document.addEventListener("focusin", sync, true);
  document.addEventListener("focusout", later, true);
  window.addEventListener("blur", later);
  window.addEventListener("focus", sync);
}
