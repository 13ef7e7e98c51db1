import { act, createElement } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { installAssistant } from "../ai/assistantStore";
import { readAiSettings } from "../ai/settings";
import { useLanguageStore } from "../i18n/languageStore";
import { mountHost, unmountHost } from "../testing/mount";
import { normalizeWorkspace, useWorkspaceStore } from "../workspace/workspaceStore";
import { AiPanel } from "./AiPanel";

// How often the conversation's answers are drawn; wraps the real component.
const renders = vi.hoisted(() => ({ answers: 0 }));
vi.mock("./assistantText", async (importOriginal) => {
  const real = await importOriginal<typeof import("./assistantText")>();
  return {
    ...real,
    AssistantText: (props: Parameters<typeof real.AssistantText>[0]) => {
      renders.answers++;
      return createElement(real.AssistantText, props);
    },
  };
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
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
  ({ host, root } = mountHost());
});
afterEach(() => unmountHost(host, root));

it("a key typed into the assistant's box redraws the box, not the conversation", async () => {
  const store = installAssistant({
    settings: () => readAiSettings(useWorkspaceStore.getState().workspace?.settings.ai),
    request: async () => ({ choices: [{ message: { role: "assistant", content: "ok" } }] }),
    cancelRequest: () => undefined,
    tools: [],
    runTool: async () => ({ content: "", title: "" }),
    closeAll: async () => null,
    attention: () => undefined,
  });
  store.setState({
    items: Array.from({ length: 40 }, (_, n) => ({
      kind: n % 2 ? "assistant" : "user",
      id: `m${n}`,
      text: `**resposta** ${n}\n\n- item\n- \`ls -la\``,
    })),
  });
  await act(async () => root.render(createElement(AiPanel)));
  expect(renders.answers).toBeGreaterThan(0);

  const box = host.querySelector<HTMLTextAreaElement>("#ai-input")!;
  const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  renders.answers = 0;
  for (const text of ["o", "ol", "olá", "olá m", "olá mu", "olá mundo"])
    act(() => {
      setValue.call(box, text);
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
  expect(renders.answers).toBe(0);
  expect(box.value).toBe("olá mundo");
  expect(host.querySelector<HTMLButtonElement>("#ai-send")?.disabled).toBe(false);
});
