import { EditorView } from "@codemirror/view";
import { act } from "react";
import { type Root, createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { type ConfirmChoice, useUiStore } from "../shell/uiStore";
import { type EditorFile, resetTabMemory, useTabStore } from "../tabs/tabStore";
import { DiffPane } from "./DiffPane";
import { EditorPane } from "./EditorPane";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const tabsInitial = useTabStore.getState();
const settle = async () => {
  for (let i = 0; i < 6; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
};

// The DOM here has no layout; the editing component measures text ranges.
Range.prototype.getClientRects ??= function () {
  return [] as unknown as DOMRectList;
};
Range.prototype.getBoundingClientRect ??= function () {
  return new DOMRect();
};

let fake: FakeBridge;
let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  fake = installFakeBridge();
  useLanguageStore.getState().setPref("pt");
  resetTabMemory();
  useTabStore.setState(tabsInitial, true);
  useUiStore.setState({ toasts: [], confirmReq: null });
  ({ host, root } = mountHost());
});
afterEach(() => {
  unmountHost(host, root);
  fake.uninstall();
});

const calls = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const toasts = () => useUiStore.getState().toasts.map((t) => t.text);

describe("the editor pane", () => {
  const disk = { text: "olá\nmundo\n", encoding: "utf-8", eol: "lf", mtime: 100 };
  let stamp: number | null = 100;
  let asked: Array<{ title: string; message: string }> = [];
  let answer: ConfirmChoice = "cancel";
  let stop = () => undefined as void;

  const open = async (file: EditorFile) => {
    const id = useTabStore.getState().openEditor(file);
    await act(async () => root.render(<EditorPane tabId={id} />));
    await settle();
    return id;
  };
  const view = () => EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
  const tab = (id: string) => useTabStore.getState().tabs.find((t) => t.id === id);
  const choose = async (cls: string, value: string) => {
    const select = host.querySelector(`select.${cls}`) as HTMLSelectElement;
    await act(async () => {
      select.value = value;
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await settle();
  };
  const save = async () => {
    await act(async () => (host.querySelector("[data-action='save']") as HTMLElement).click());
    await settle();
  };

  beforeEach(() => {
    stamp = 100;
    asked = [];
    answer = "cancel";
    fake.handle("text_read", (a) => ({
      ...disk,
      encoding: (a.encoding as string) ?? disk.encoding,
    }));
    fake.handle("text_mtime", () => stamp);
    fake.handle("text_write", () => 200);
    stop = useUiStore.subscribe((s) => {
      const req = s.confirmReq;
      if (!req) return;
      asked.push({ title: req.title, message: req.message });
      req.resolve(answer, false);
    });
  });
  afterEach(() => stop());

  it("opens with detection, is clean, and gets dirty from the line-ending menu alone", async () => {
    const id = await open({ type: "local", path: "/home/me/notes.txt" });
    expect(calls("text_read")).toEqual([{ path: "/home/me/notes.txt", encoding: null }]);
    expect(view().state.doc.toString()).toBe("olá\nmundo\n");
    expect(tab(id)?.dirty).toBeFalsy();
    expect(host.querySelector(".ed-status")?.textContent).toContain("3 linha(s)");
    await choose("ed-eol", "crlf");
    expect(tab(id)?.dirty).toBe(true);
    await save();
    expect(calls("text_write")).toEqual([
      { path: "/home/me/notes.txt", text: "olá\nmundo\n", encoding: "utf-8", eol: "crlf" },
    ]);
    expect(tab(id)?.dirty).toBe(false);
  });

  it("converts on save or reopens with the chosen encoding", async () => {
    const id = await open({ type: "local", path: "/home/me/a.txt" });
    answer = "alt";
    await choose("ed-encoding", "windows-1252");
    expect(asked.at(-1)?.title).toBe("Codificação: Windows-1252 (ANSI)");
    expect(calls("text_read")).toHaveLength(1);
    expect(tab(id)?.dirty).toBe(true);
    await save();
    expect(calls("text_write").at(-1)).toMatchObject({ encoding: "windows-1252", eol: "lf" });

    // Typed changes make the question say they are lost; reopening reads with the label.
    act(() => view().dispatch({ changes: { from: 0, insert: "x" } }));
    answer = "confirm";
    await choose("ed-encoding", "latin1");
    expect(asked.at(-1)?.message).toContain("(descarta as alterações)");
    expect(calls("text_read").at(-1)).toEqual({ path: "/home/me/a.txt", encoding: "latin1" });
    expect(view().state.doc.toString()).toBe("olá\nmundo\n");
    expect(tab(id)?.dirty).toBe(false);
    expect((host.querySelector("select.ed-encoding") as HTMLSelectElement).value).toBe("latin1");
  });

  it("asks before overwriting a file changed outside, and a refusal writes nothing", async () => {
    await open({ type: "local", path: "/home/me/a.txt" });
    act(() => view().dispatch({ changes: { from: 0, insert: "novo " } }));
    stamp = 150;
    await save();
    expect(asked).toEqual([
      {
        title: "O arquivo mudou",
        message:
          '"a.txt" foi alterado fora do editor depois que foi aberto. Sobrescrever com o que está no editor?',
      },
    ]);
    expect(calls("text_write")).toEqual([]);
    answer = "confirm";
    await save();
    expect(calls("text_write")).toHaveLength(1);
    // The new stamp is the baseline: an unknown stamp afterwards saves without asking.
    stamp = null;
    act(() => view().dispatch({ changes: { from: 0, insert: "+" } }));
    await save();
    expect(asked).toHaveLength(2);
    expect(calls("text_write")).toHaveLength(2);
  });

  it("keeps the changes when the codec refuses a character", async () => {
    const id = await open({ type: "local", path: "/home/me/a.txt" });
    fake.handle("text_write", () => {
      throw 'o caractere "€" não existe na codificação latin1 do arquivo';
    });
    act(() => view().dispatch({ changes: { from: 0, insert: "€" } }));
    await save();
    expect(toasts()).toEqual([
      'Não foi possível salvar: o caractere "€" não existe na codificação latin1 do arquivo',
    ]);
    expect(tab(id)?.dirty).toBe(true);
  });

  it("reads a remote file through its server tab, and says so when that tab is closed", async () => {
    fake.handle("remote_text_read", () => disk);
    useTabStore.setState({
      tabs: [
        {
          kind: "files",
          id: "F",
          title: "web",
          connectionId: "c",
          status: "connected",
          sessionId: "s9",
        },
      ],
    });
    await open({
      type: "remote",
      connectionId: "c",
      host: "web",
      path: "/etc/motd",
      ownerTabId: "F",
    });
    expect(calls("remote_text_read")).toEqual([
      { sessionId: "s9", path: "/etc/motd", encoding: null },
    ]);

    act(() => root.unmount());
    root = createRoot(host);
    useTabStore.setState(tabsInitial, true);
    await open({ type: "remote", connectionId: "c", host: "web", path: "/etc/hosts" });
    expect(host.querySelector(".ed-error")?.textContent).toContain(
      'Não foi possível abrir: A conexão com web está fechada. Reconecte a aba do servidor e tente de novo (ou use "Salvar como" para guardar uma cópia neste computador).',
    );
  });
});

describe("the diff pane", () => {
  const lines = (n: number) => Array.from({ length: n }, (_, i) => `linha ${i + 1}`);
  const show = async (a: string, b: string) => {
    fake.handle("text_read", (args) => ({
      text: args.path === "/a" ? a : b,
      encoding: "utf-8",
      eol: "lf",
      mtime: 1,
    }));
    const id = useTabStore
      .getState()
      .openDiff({ type: "local", path: "/a" }, { type: "local", path: "/b" });
    await act(async () => root.render(<DiffPane tabId={id} />));
    await settle();
    return id;
  };
  const folded = () =>
    [...host.querySelectorAll(".cm-editor")].map((ed) =>
      [...ed.querySelectorAll(".cm-collapsedLines")].map((e) => e.textContent),
    );
  const status = () => host.querySelector(".diff-status")?.textContent;

  it.each([
    {
      what: "one change in 30 lines folds both sides, 3 lines of context kept",
      b: (l: string[]) => l.map((x, i) => (i === 15 ? "outra" : x)),
      status: "1 diferença(s)",
      folded: ["12 linhas iguais", "11 linhas iguais"],
    },
    {
      what: "12 unchanged lines between two changes fold 6, keeping 3 on each side",
      b: (l: string[]) => l.map((x, i) => (i === 2 || i === 15 ? "outra" : x)),
      status: "2 diferença(s)",
      folded: ["6 linhas iguais", "11 linhas iguais"],
    },
    {
      what: "11 unchanged lines between two changes stay open (only 5 would fold)",
      b: (l: string[]) => l.map((x, i) => (i === 2 || i === 14 ? "outra" : x)),
      status: "2 diferença(s)",
      folded: ["12 linhas iguais"],
    },
  ])("$what", async ({ b, status: want, folded: sides }) => {
    const a = lines(30);
    await show(a.join("\n"), b(a).join("\n"));
    expect(status()).toBe(want);
    expect(folded()).toEqual([sides, sides]);
  });

  it("shows Iguais for identical texts, and unfolds when asked", async () => {
    const text = lines(20).join("\n");
    const id = await show(text, text);
    expect(status()).toBe("Iguais");
    expect(folded()).toEqual([["20 linhas iguais"], ["20 linhas iguais"]]);
    expect(useTabStore.getState().tabs.find((t) => t.id === id)?.title).toBe("a ↔ b");
    const hide = host.querySelector(".diff-pane input[type='checkbox']") as HTMLInputElement;
    await act(async () => hide.click());
    await settle();
    expect(folded()).toEqual([[], []]);
  });

  it("names a side that cannot be read", async () => {
    fake.handle("text_read", (args) => {
      if (args.path === "/b") throw "Erro de E/S: No such file or directory";
      return { text: "x", encoding: "utf-8", eol: "lf", mtime: 1 };
    });
    const id = useTabStore
      .getState()
      .openDiff({ type: "local", path: "/a" }, { type: "local", path: "/b" });
    await act(async () => root.render(<DiffPane tabId={id} />));
    await settle();
    expect(host.querySelector(".diff-side-error")?.textContent).toBe(
      "Não foi possível abrir: Erro de E/S: No such file or directory",
    );
    expect(status()).toBe("Abrindo…");
  });
});
