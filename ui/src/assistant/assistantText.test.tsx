import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { AssistantText, textBlocks } from "./assistantText";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the assistant's text", () => {
  it("reads code blocks, lists, headings and paragraphs", () => {
    expect(
      textBlocks("## Causa\n- um\n* dois\n1. três\n\ntexto\n```bash\ndf -h\nfree\n```\nfim"),
    ).toEqual([
      { kind: "heading", text: "Causa" },
      { kind: "list", items: ["um", "dois", "três"] },
      { kind: "paragraph", text: "texto" },
      { kind: "code", text: "df -h\nfree" },
      { kind: "paragraph", text: "fim" },
    ]);
  });

  it("shows markup from the model as text, never as elements", () => {
    const host = document.createElement("div");
    const root = createRoot(host);
    const hostile =
      '<img src=x onerror="alert(1)"> **<b>negrito</b>** `<script>x</script>`\n```\n<iframe></iframe>\n```';
    act(() => root.render(<AssistantText text={hostile} />));
    expect(host.querySelectorAll("img, b, script, iframe")).toHaveLength(0);
    expect(host.querySelector("strong")?.textContent).toBe("<b>negrito</b>");
    expect(host.querySelector("code")?.textContent).toBe("<script>x</script>");
    expect(host.querySelector("pre")?.textContent).toBe("<iframe></iframe>");
    expect(host.textContent?.startsWith('<img src=x onerror="alert(1)">')).toBe(true);
    act(() => root.unmount());
  });
});
