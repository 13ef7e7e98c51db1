import { describe, expect, it } from "vitest";
import { followThemeSetting } from "./theme";

describe("the window follows the page's theme", () => {
  it.each([
    ["dark", [true], "dark"],
    ["light", [false], "light"],
    [undefined, [true], "dark"],
  ] as const)("%s tells the window dark %j", (setting, told, theme) => {
    const asked: boolean[] = [];
    const applied = followThemeSetting(setting, async (dark) => void asked.push(dark));
    expect(applied).toBe(theme);
    expect(document.documentElement.dataset.theme).toBe(theme);
    expect(asked).toEqual(told);
  });

  it("keeps the page's theme when the window cannot follow", async () => {
    expect(followThemeSetting("light", () => Promise.reject(new Error("no window")))).toBe("light");
    await Promise.resolve();
    expect(document.documentElement.dataset.theme).toBe("light");
  });
});
