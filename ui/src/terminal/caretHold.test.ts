import { afterEach, describe, expect, it, vi } from "vitest";

const sent: boolean[] = [];
vi.mock("../ipc/shell", () => ({
  shell: { caretHold: (hold: boolean) => (sent.push(hold), Promise.resolve(null)) },
}));

const { watchTerminalCaret } = await import("./caretHold");

function field(tag: "textarea" | "input", inTerminal: boolean) {
  const el = document.createElement(tag);
  if (inTerminal) {
    const host = document.createElement("div");
    host.className = "terminal-host";
    host.append(el);
    document.body.append(host);
  } else document.body.append(el);
  return el;
}

describe("the caret held while a terminal has the focus", () => {
  afterEach(() => {
    document.body.replaceChildren();
    sent.length = 0;
  });

  it("holds for the terminal's text area and lets go for any other field, once each", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    watchTerminalCaret();
    watchTerminalCaret();
    const terminal = field("textarea", true);
    const other = field("textarea", false);
    const input = field("input", false);
    terminal.focus();
    terminal.focus();
    expect(sent).toEqual([true]);
    other.focus();
    expect(sent).toEqual([true, false]);
    input.focus();
    terminal.focus();
    expect(sent).toEqual([true, false, true]);
    // Nothing focused: let go once the focus has gone.
    terminal.blur();
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual([true, false, true, false]);
  });

  it("lets go when the window loses the focus and holds again when it is back", async () => {
    const focused = vi.spyOn(document, "hasFocus").mockReturnValue(true);
    watchTerminalCaret();
    field("textarea", true).focus();
    sent.length = 0;
    focused.mockReturnValue(false);
    window.dispatchEvent(new Event("blur"));
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual([false]);
    focused.mockReturnValue(true);
    window.dispatchEvent(new Event("focus"));
    expect(sent).toEqual([false, true]);
  });
});
