import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installTooltips, placeTooltip } from "./tooltips";

describe("a tooltip's place", () => {
  it.each([
    ["room below and right", 100, 100, { left: 100, top: 118 }],
    ["at the right edge: moved left, inside the window", 990, 100, { left: 796, top: 118 }],
    ["at the bottom: above the pointer", 100, 630, { left: 100, top: 582 }],
    ["in the bottom right corner", 1020, 638, { left: 796, top: 590 }],
  ])("%s", (_what, x, y, want) => {
    expect(placeTooltip(x, y, 200, 40, 1000, 640)).toEqual(want);
  });
  it.each([
    ["a web page below the toolbar: above", { left: 0, top: 120, width: 1000, height: 500 }, 52],
    ["a surface elsewhere: below", { left: 600, top: 300, width: 300, height: 200 }, 118],
    ["a surface both sides: below", { left: 0, top: 0, width: 1000, height: 640 }, 118],
    ["a surface with no size: below", { left: 0, top: 0, width: 0, height: 0 }, 118],
  ])("keeps off what the window draws over the page: %s", (_what, surface, top) => {
    expect(placeTooltip(100, 100, 200, 40, 1000, 640, [surface]).top).toBe(top);
  });
  it("a box wider or taller than the window starts at its edge", () => {
    expect(placeTooltip(500, 600, 5000, 5000, 1000, 640)).toEqual({ left: 4, top: 4 });
  });
});

describe("the page's tooltips", () => {
  let stop: () => void = () => undefined;
  let due: Array<() => void> = [];
  const runTimers = () => {
    const now = due;
    due = [];
    for (const fn of now) fn();
  };
  const fire = (el: Element, type: string, x = 10, y = 10) =>
    el.dispatchEvent(
      new MouseEvent(type, { bubbles: true, composed: true, clientX: x, clientY: y }),
    );
  const $ = (id: string) => document.getElementById(id) as HTMLElement;
  const tip = () => document.getElementById("ui-tooltip") as HTMLElement;
  const hover = (el: Element) => {
    fire(el, "pointerover");
    fire(el, "pointermove");
    runTimers();
  };

  beforeEach(() => {
    document.body.innerHTML =
      '<div id="bar" title="Barra"><button id="t" title="Grupos de abas"><i id="in">x</i></button></div>' +
      '<button id="u" title="Nova conexão">n</button><p id="plain">p</p>';
    due = [];
    stop = installTooltips(document, {
      setTimer: (fn) => due.push(fn),
      clearTimer: () => (due = []),
    });
  });
  afterEach(() => {
    stop();
    Reflect.deleteProperty(document, "elementFromPoint");
    document.body.innerHTML = "";
  });

  it("shows the innermost title after a rest, with the window's own tooltips held away", () => {
    hover($("in"));
    expect(tip().hidden).toBe(false);
    expect(tip().textContent).toBe("Grupos de abas");
    expect($("t").hasAttribute("title")).toBe(false);
    expect($("bar").hasAttribute("title")).toBe(false);
    // Leaving for another titled element gives the titles back and shows the new one.
    hover($("u"));
    expect(tip().textContent).toBe("Nova conexão");
    expect($("t").getAttribute("title")).toBe("Grupos de abas");
    expect($("bar").getAttribute("title")).toBe("Barra");
    hover($("plain"));
    expect(tip().hidden).toBe(true);
    expect($("u").getAttribute("title")).toBe("Nova conexão");
  });

  it.each(["pointerdown", "keydown", "wheel", "dragstart"])(
    "puts the box away on %s and keeps it away until the pointer leaves",
    (type) => {
      hover($("in"));
      fire($("in"), type);
      expect(tip().hidden).toBe(true);
      // Resting there again (a menu opened, a drag ended) shows nothing.
      fire($("in"), "pointermove");
      runTimers();
      expect(tip().hidden).toBe(true);
      expect($("t").hasAttribute("title")).toBe(false);
      hover($("plain"));
      expect($("t").getAttribute("title")).toBe("Grupos de abas");
      hover($("in"));
      expect(tip().hidden).toBe(false);
    },
  );

  it("a part with a tooltip of its own inside the held element takes over, and gives back", () => {
    document.body.insertAdjacentHTML(
      "beforeend",
      '<div id="tab" title="Servidor"><span id="name">s</span><button id="x" title="Fechar">x</button></div>',
    );
    hover($("name"));
    expect(tip().textContent).toBe("Servidor");
    hover($("x"));
    expect(tip().textContent).toBe("Fechar");
    expect($("x").hasAttribute("title")).toBe(false);
    expect($("tab").hasAttribute("title")).toBe(false);
    hover($("name"));
    expect(tip().textContent).toBe("Servidor");
    expect($("x").getAttribute("title")).toBe("Fechar");
  });

  it("a press before the rest ends shows nothing", () => {
    fire($("in"), "pointerover");
    fire($("in"), "pointerdown");
    runTimers();
    expect(tip().hidden).toBe(true);
  });

  it("goes when something is drawn over its element: a dialog, the lock screen", async () => {
    hover($("in"));
    expect(tip().hidden).toBe(false);
    const cover = document.createElement("div");
    cover.id = "lock-screen";
    document.elementFromPoint = () => cover;
    document.body.append(cover);
    await new Promise((r) => setTimeout(r, 0));
    expect(tip().hidden).toBe(true);
    expect($("t").getAttribute("title")).toBe("Grupos de abas");
  });

  it("goes when its element is removed, and takes a title a render gives it meanwhile", async () => {
    hover($("u"));
    $("u").setAttribute("title", "Nova conexão…");
    fire($("u"), "pointermove");
    expect(tip().textContent).toBe("Nova conexão…");
    expect($("u").hasAttribute("title")).toBe(false);
    $("u").remove();
    await new Promise((r) => setTimeout(r, 0));
    expect(tip().hidden).toBe(true);
  });

  it("gives every title back and takes its box away when stopped", () => {
    hover($("in"));
    stop();
    stop = () => undefined;
    expect($("t").getAttribute("title")).toBe("Grupos de abas");
    expect($("bar").getAttribute("title")).toBe("Barra");
    expect(document.getElementById("ui-tooltip")).toBeNull();
  });
});
