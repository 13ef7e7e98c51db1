import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installAssistant } from "../ai/assistantStore";
import { readAiSettings } from "../ai/settings";
import type { ApprovalAnswer } from "../ai/toolTypes";
import { useLanguageStore } from "../i18n/languageStore";
import { resetAvailable } from "../ipc/availableStore";
import { normalizeWorkspace, useWorkspaceStore } from "../workspace/workspaceStore";
import { AiPanel } from "./AiPanel";
import { resetPointerArming } from "./pointerArming";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const settle = () => new Promise((r) => setTimeout(r, 0));

describe("AiPanel", () => {
  let host: HTMLDivElement;
  let root: Root;
  let answers: ApprovalAnswer[];

  beforeEach(() => {
    resetPointerArming();
    useLanguageStore.getState().setPref("pt");
    useWorkspaceStore.setState({
      workspace: normalizeWorkspace({
        projects: [],
        settings: {
          ai: {
            enabled: true,
            privacyAccepted: true,
            provider: "openai",
            baseUrl: "http://x/v1",
            model: "m",
          },
        },
      }),
    });
    answers = [];
    const replies = [
      {
        choices: [
          {
            message: {
              role: "assistant",
              content: "",
              tool_calls: [{ id: "1", function: { name: "run_command", arguments: "{}" } }],
            },
          },
        ],
      },
      { choices: [{ message: { role: "assistant", content: "feito" } }] },
    ];
    installAssistant({
      settings: () => readAiSettings(useWorkspaceStore.getState().workspace?.settings.ai),
      request: async () => replies.shift(),
      cancelRequest: () => undefined,
      tools: [],
      runTool: async (_call, ctx) => {
        const a = await ctx.ask({
          title: "Executar em srv?",
          message: "porque sim",
          command: "rm -rf /tmp/x",
          risk: "dangerous",
          offerAlways: true,
          confirmLabel: "Executar",
        });
        answers.push(a);
        return { content: "saída", title: "srv: ls" };
      },
      closeAll: async () => null,
      attention: () => undefined,
    });
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
  });

  const $ = <T extends HTMLElement>(sel: string) => host.querySelector<T>(sel);

  it("shows a dangerous command's card, runs the edited command on Ctrl+Enter", async () => {
    await act(async () => root.render(<AiPanel />));
    await act(async () => {
      $<HTMLButtonElement>(".ai-suggestions button")!.click();
      await settle();
    });
    expect($(".ai-approval-title")?.textContent).toBe("Executar em srv?");
    expect($(".ai-approval-warning")).not.toBeNull();
    expect($(".ai-confirm")?.className).toContain("danger");
    expect($(".ai-tool-label")?.textContent).toBe("Comando");
    expect($("#ai-stop")).not.toBeNull();
    const box = $<HTMLTextAreaElement>(".ai-approval-command")!;
    const type = (value: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(
          box,
          value,
        );
        box.dispatchEvent(new Event("input", { bubbles: true }));
      });
    type("   ");
    expect($<HTMLButtonElement>(".ai-confirm")!.disabled).toBe(true);
    type("ls /tmp");
    await act(async () => {
      box.dispatchEvent(
        new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true }),
      );
      await settle();
    });
    expect(answers).toEqual([{ ok: true, command: "ls /tmp", always: false }]);
    expect($(".ai-approval")).toBeNull();
    expect($(".ai-tool")?.getAttribute("data-status")).toBe("done");
    expect($(".ai-tool-title")?.textContent).toBe("srv: ls");
    expect($(".ai-assistant")?.textContent).toBe("feito");
    expect($("#ai-send")).not.toBeNull();
  });

  it("a card taking the answered one's place ignores a click until the pointer moves", async () => {
    const replies = [
      {
        choices: [
          {
            message: {
              role: "assistant",
              content: "",
              tool_calls: [
                { id: "1", function: { name: "run_command", arguments: "{}" } },
                { id: "2", function: { name: "run_command", arguments: "{}" } },
              ],
            },
          },
        ],
      },
      { choices: [{ message: { role: "assistant", content: "feito" } }] },
    ];
    let asked = 0;
    installAssistant({
      settings: () => readAiSettings(useWorkspaceStore.getState().workspace?.settings.ai),
      request: async () => replies.shift(),
      cancelRequest: () => undefined,
      tools: [],
      runTool: async (_call, ctx) => {
        asked++;
        answers.push(await ctx.ask({ title: `Pedido ${asked}`, confirmLabel: "Executar" }));
        return { content: "saída" };
      },
      closeAll: async () => null,
      attention: () => undefined,
    });
    await act(async () => root.render(<AiPanel />));
    await act(async () => {
      $<HTMLButtonElement>(".ai-suggestions button")!.click();
      await settle();
    });
    const move = (x: number, y: number) =>
      act(() => {
        $(".ai-approval")!.dispatchEvent(
          new MouseEvent("pointermove", { clientX: x, clientY: y, bubbles: true }),
        );
      });
    const mouseClick = async (sel: string) =>
      act(async () => {
        $(sel)!.dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 1 }));
        await settle();
      });
    // The pointer came to the first card's button, then clicks it twice where it rests.
    move(10, 10);
    move(200, 300);
    await mouseClick(".ai-confirm");
    expect($(".ai-approval-title")?.textContent).toBe("Pedido 2");
    await mouseClick(".ai-confirm");
    expect(answers).toEqual([{ ok: true, always: false }]);
    // A move of a pixel is the window's own after a layout change; a real one arms the card.
    move(201, 300);
    await mouseClick(".ai-refuse");
    expect(answers).toHaveLength(1);
    move(200, 310);
    await mouseClick(".ai-refuse");
    expect(answers).toEqual([
      { ok: true, always: false },
      { ok: false, always: false },
    ]);
  });

  it("a key press on a new card's button counts at once", async () => {
    await act(async () => root.render(<AiPanel />));
    await act(async () => {
      $<HTMLButtonElement>(".ai-suggestions button")!.click();
      await settle();
    });
    // A key press on a button clicks it with no count of mouse presses.
    await act(async () => {
      $<HTMLButtonElement>(".ai-refuse")!.click();
      await settle();
    });
    expect(answers).toEqual([{ ok: false, command: "rm -rf /tmp/x", always: false }]);
  });

  it("asks for the privacy notice before the first request", async () => {
    useWorkspaceStore.getState().updateAiSettings({ privacyAccepted: false });
    await act(async () => root.render(<AiPanel />));
    expect($("#ai-privacy")).not.toBeNull();
    expect($("#ai-input")).toBeNull();
    act(() => $<HTMLButtonElement>("#ai-privacy-accept")!.click());
    expect(useWorkspaceStore.getState().workspace!.settings.ai.privacyAccepted).toBe(true);
    expect($("#ai-input")).not.toBeNull();
  });

  it("guides an MCP-only setup through the client's steps when the chat is off", async () => {
    resetAvailable(new Set(["mcp_config"]));
    useWorkspaceStore.setState({
      workspace: normalizeWorkspace({
        projects: [],
        settings: { ai: { enabled: false, mcpEnabled: true } },
      }),
    });
    await act(async () => root.render(<AiPanel />));
    const guide = $("#ai-mcp-guide");
    expect(guide?.querySelector("h3")?.textContent).toBe("Usar a IA que você já tem (MCP)");
    const clients = [...(guide?.querySelectorAll(".mcp-client strong") ?? [])];
    expect(clients.map((c) => c.textContent)).toEqual([
      "Claude Desktop",
      "Claude Code",
      "VS Code (Copilot)",
    ]);
    expect(guide?.textContent).toContain("Exemplos de pedido");
    expect(guide?.textContent).not.toContain("Gerar token novo");
  });
});
