import { afterEach, describe, expect, it } from "vitest";
import { holdTooltips } from "./menuTooltips";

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
