import { afterEach, describe, expect, it } from "vitest";
import { keepActiveTabInSight, revealActiveTab, scrollToShow } from "./tabStrip";

describe("scrollToShow", () => {
  it.each([
    // scrollLeft, view, tab left, tab width → scrollLeft
    ["in sight", 100, 300, 150, 100, 100],
    ["past the right edge", 0, 300, 450, 120, 270],
    ["left of the view", 400, 300, 120, 100, 120],
    ["wider than the strip", 0, 100, 300, 180, 300],
    ["flush with the right edge", 0, 300, 200, 100, 0],
  ])("%s", (_case, scroll, view, left, width, expected) => {
    expect(scrollToShow(scroll, view, left, width)).toBe(expected);
  });
});

describe("revealActiveTab", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  // jsdom lays nothing out: the strip and its tabs get the boxes a narrow window gives them.
  function strip(width: number, tabs: number, active: number) {
    const el = document.createElement("div");
    let scroll = 0;
    Object.defineProperty(el, "clientWidth", { value: width });
    Object.defineProperty(el, "scrollWidth", { value: tabs * 120 });
    Object.defineProperty(el, "scrollLeft", {
      get: () => scroll,
      set: (v: number) => (scroll = v),
    });
    el.getBoundingClientRect = () => new DOMRect(300, 40, width, 30);
    for (let i = 0; i < tabs; i++) {
      const tab = document.createElement("div");
      tab.className = i === active ? "tab active" : "tab";
      tab.getBoundingClientRect = () => new DOMRect(300 + i * 120 - scroll, 40, 120, 30);
      el.append(tab);
    }
    document.body.append(el);
    return el;
  }

  it("scrolls the active tab back into sight after the strip narrowed, and says it overflows", () => {
    const el = strip(260, 6, 4); // the fifth tab spans 480..600 of the content
    expect(revealActiveTab(el)).toBe(true);
    expect(el.scrollLeft).toBe(340);
    expect(revealActiveTab(el)).toBe(true); // already in sight: no further move
    expect(el.scrollLeft).toBe(340);
  });

  it("leaves a strip that holds all tabs alone", () => {
    const el = strip(800, 3, 2);
    expect(revealActiveTab(el)).toBe(false);
    expect(el.scrollLeft).toBe(0);
  });

  it("lets the user scroll to any tab and follows only a change of the active tab", async () => {
    const el = strip(260, 6, 4);
    const said: boolean[] = [];
    const stop = keepActiveTabInSight(el, (yes) => said.push(yes));
    expect(el.scrollLeft).toBe(340);
    expect(said).toEqual([true]);
    // The wheel or an arrow scrolls to the start: the tabs on the left come into sight and stay.
    el.scrollLeft = 0;
    el.dispatchEvent(new Event("scroll"));
    expect(el.scrollLeft).toBe(0);
    // Another tab's class changes (its status, say): the strip stays where the user put it.
    const tabs = [...el.querySelectorAll(".tab")];
    tabs[1]!.className = "tab connecting";
    await new Promise((r) => setTimeout(r, 0));
    expect(el.scrollLeft).toBe(0);
    // Another tab becomes active: the strip follows it once the class has changed.
    tabs[4]!.className = "tab";
    tabs[5]!.className = "tab active";
    await new Promise((r) => setTimeout(r, 0));
    expect(el.scrollLeft).toBe(460);
    stop();
    el.scrollLeft = 500;
    el.dispatchEvent(new Event("scroll"));
    expect(el.scrollLeft).toBe(500);
  });
});
