import { afterEach, describe, expect, it } from "vitest";
import { holdTooltips, holdTooltipsOnPress } from "./menuTooltips";

describe("tooltips while a context menu is open", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("takes the titles under the opening point away and gives them back after", () => {
    document.body.innerHTML =
      '<div id="row" title="row tip"><span id="cell"><b id="name" title="name tip">x</b></span></div><p id="other" title="other tip"></p>';
    const name = document.getElementById("name")!;
    document.elementFromPoint = () => name;
    const release = holdTooltips(document, 10, 10);
    expect(name.hasAttribute("title")).toBe(false);
    expect(document.getElementById("row")!.hasAttribute("title")).toBe(false);
    expect(document.getElementById("other")!.getAttribute("title")).toBe("other tip");
    document.getElementById("row")!.setAttribute("title", "rendered meanwhile");
    release();
    expect(name.getAttribute("title")).toBe("name tip");
    expect(document.getElementById("row")!.getAttribute("title")).toBe("rendered meanwhile");
  });

  it("does nothing where nothing is under the point", () => {
    document.elementFromPoint = () => null;
    expect(() => holdTooltips(document, 0, 0)()).not.toThrow();
  });
});

describe("tooltips of a pressed trigger", () => {
  let stop: () => void = () => undefined;
  afterEach(() => {
    stop();
    document.body.innerHTML = "";
  });
  const fire = (el: Element, type: string) =>
    el.dispatchEvent(new Event(type, { bubbles: true, composed: true }));

  it.each([
    [
      "a menu button",
      '<div id="bar" title="bar"><button id="t" title="Exporta"><i id="in">x</i></button></div>',
    ],
    ["a dialog's opener", '<button id="t" title="Executa um arquivo"><i id="in">x</i></button>'],
  ])("keeps %s's tooltip away until the pointer leaves it", (_name, html) => {
    document.body.innerHTML = `${html}<div id="opened">menu</div>`;
    stop = holdTooltipsOnPress(document);
    const trigger = document.getElementById("t")!;
    const title = trigger.getAttribute("title");
    fire(document.getElementById("in")!, "pointerdown");
    expect(trigger.hasAttribute("title")).toBe(false);
    expect(document.getElementById("bar")?.hasAttribute("title") ?? false).toBe(false);
    fire(document.getElementById("in")!, "pointerover");
    expect(trigger.hasAttribute("title")).toBe(false);
    fire(document.getElementById("opened")!, "pointerover");
    expect(trigger.getAttribute("title")).toBe(title);
    expect(document.getElementById("bar")?.getAttribute("title") ?? "bar").toBe("bar");
  });

  it("gives the titles back when it is removed, and leaves a press on nothing titled alone", () => {
    document.body.innerHTML = '<p id="plain">x</p><button id="t" title="tip">b</button>';
    stop = holdTooltipsOnPress(document);
    fire(document.getElementById("plain")!, "pointerdown");
    fire(document.getElementById("t")!, "pointerdown");
    expect(document.getElementById("t")!.hasAttribute("title")).toBe(false);
    stop();
    stop = () => undefined;
    expect(document.getElementById("t")!.getAttribute("title")).toBe("tip");
  });
});
