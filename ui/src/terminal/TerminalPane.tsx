// The content of a terminal tab: the emulator, its tool strip, the search box and the
// command panel.
import {
  Camera,
  CaseSensitive,
  ChevronDown,
  ChevronUp,
  CircleDot,
  Command,
  Copy,
  Pencil,
  Play,
  Save,
  Search,
  X,
} from "lucide-react";
import { useEffect, useReducer, useRef, useState } from "react";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import type { TabContentProps } from "../shell/tabContent";
import { ui } from "../shell/uiStore";
import { useTabStore } from "../tabs/tabStore";
import { tabConnection } from "../tabs/store/view";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { commandsFor, projectOf, runPanelCommand, toggleCommandPanel } from "./commandPanel";
import { usePaneUi } from "./paneStore";
import { canRecord, canSaveOutput, canSnapshot, probeFileCommands, terminalTools } from "./tools";
import { type TerminalView, terminalView } from "./view";

function useFileCommands() {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    let live = true;
    void probeFileCommands().then(() => live && bump());
    return () => {
      live = false;
    };
  }, []);
}

function SearchBox({ view }: { view: TerminalView }) {
  const [term, setTerm] = useState("");
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [result, setResult] = useState<{ index: number; count: number } | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const close = () => {
    view.search.clear();
    usePaneUi.getState().setSearch(view.tabId, false);
    view.focus();
  };
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
    const sub = view.search.onResults((r) => setResult(r));
    // After the box is drawn.
    const ready = setTimeout(() => view.search.prepare(), 0);
    return () => {
      clearTimeout(ready);
      sub.dispose();
    };
  }, [view]);
  const find = (text: string, how: "incremental" | "next" | "previous", exact = caseSensitive) => {
    view.search.find(text, exact, how);
    if (!text) setResult(null);
  };
  const count =
    result === null || !term
      ? ""
      : result.count === 0
        ? translateUi("Nada encontrado")
        : translateUi("{atual} de {total}", {
            atual: result.index >= 0 ? result.index + 1 : "?",
            total: result.count,
          });
  return (
    <div className="terminal-search" role="search">
      <input
        ref={input}
        value={term}
        placeholder={translateUi("Procurar no terminal")}
        aria-label={translateUi("Procurar no terminal")}
        onChange={(e) => {
          setTerm(e.target.value);
          find(e.target.value, "incremental");
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            find(term, e.shiftKey ? "previous" : "next");
          } else if (e.key === "Escape") {
            e.preventDefault();
            close();
          }
        }}
      />
      <span className="search-count muted">{count}</span>
      <button
        type="button"
        className={`icon-button${caseSensitive ? " on" : ""}`}
        title={translateUi("Diferenciar maiúsculas e minúsculas")}
        aria-pressed={caseSensitive}
        onClick={() => {
          setCaseSensitive(!caseSensitive);
          find(term, "incremental", !caseSensitive);
        }}
      >
        <CaseSensitive size={14} />
      </button>
      <button
        type="button"
        className="icon-button"
        title={translateUi("Anterior (Shift+Enter)")}
        onClick={() => find(term, "previous")}
      >
        <ChevronUp size={14} />
      </button>
      <button
        type="button"
        className="icon-button"
        title={translateUi("Próximo (Enter)")}
        onClick={() => find(term, "next")}
      >
        <ChevronDown size={14} />
      </button>
      <button type="button" className="icon-button" title={translateUi("Fechar")} onClick={close}>
        <X size={14} />
      </button>
    </div>
  );
}

function CommandPanel({ view }: { view: TerminalView }) {
  useWorkspaceStore((s) => s.workspace?.projects);
  const tab = useTabStore((s) => s.tabs.find((t) => t.id === view.tabId));
  const node = tab ? tabConnection(tab) : undefined;
  const list = commandsFor(node);
  const open = usePaneUi((s) => s.commandsOpen);
  if (!open || list.length === 0) return null;
  const project = node ? projectOf(node.id) : undefined;
  return (
    <aside className="terminal-commands" aria-label={translateUi("Comandos")}>
      <header>
        <strong>{translateUi("Comandos")}</strong>
        {project && node && !tab?.adhoc && (
          <button
            type="button"
            className="icon-button"
            title={translateUi("Editar os comandos desta conexão")}
            onClick={() =>
              ui().openDialog({
                type: "connection",
                props: { projectId: project.id, connectionId: node.id, tab: "commands" },
              })
            }
          >
            <Pencil size={12} />
          </button>
        )}
      </header>
      {list.map((c) => (
        <button
          key={`${c.shared ? "p" : "c"}:${c.id}`}
          type="button"
          className="terminal-command"
          title={c.command}
          onClick={() => void runPanelCommand(view, c)}
        >
          {c.run && <Play size={11} aria-hidden="true" />}
          <span>{c.name || c.command}</span>
        </button>
      ))}
    </aside>
  );
}

export function TerminalPane({ tabId }: TabContentProps) {
  useLanguageStore((s) => s.lang);
  useFileCommands();
  const host = useRef<HTMLDivElement>(null);
  const [view] = useState(() => terminalView(tabId));
  const searchOpen = usePaneUi((s) => s.searchOpen[tabId] === true);
  const status = useTabStore((s) => s.tabs.find((t) => t.id === tabId)?.status);
  const recording = useTabStore((s) => !!s.tabs.find((t) => t.id === tabId)?.logPath);
  const active = useTabStore((s) => s.activeId === tabId);
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    view.attach(el);
    return () => view.detach(el);
  }, [view]);
  useEffect(() => {
    if (active) view.focus();
  }, [active, view]);
  const tools = terminalTools(view);
  return (
    <div className="terminal-pane" data-terminal-tab={tabId} data-status={status}>
      <div className="terminal-tools">
        <button
          type="button"
          className="icon-button"
          title={translateUi("Procurar (Ctrl+Shift+F)")}
          onClick={() => usePaneUi.getState().setSearch(tabId, !searchOpen)}
        >
          <Search size={14} />
        </button>
        <button
          type="button"
          className="icon-button"
          title={translateUi("Copiar toda a saída")}
          onClick={() => void tools.copyAll()}
        >
          <Copy size={14} />
        </button>
        <button
          type="button"
          className="icon-button"
          title={translateUi("Salvar saída em arquivo…")}
          disabled={!canSaveOutput()}
          onClick={() => void tools.saveOutput()}
        >
          <Save size={14} />
        </button>
        <button
          type="button"
          className={`icon-button${recording ? " on rec-on" : ""}`}
          data-action="record"
          title={
            recording
              ? translateUi("Parar a gravação da sessão")
              : translateUi("Gravar sessão em arquivo…")
          }
          disabled={!recording && !canRecord()}
          onClick={() => void tools.toggleRecording()}
        >
          <CircleDot size={14} />
        </button>
        <button
          type="button"
          className="icon-button"
          title={translateUi("Snapshot (imagem PNG)…")}
          disabled={!canSnapshot()}
          onClick={() => void tools.snapshot()}
        >
          <Camera size={14} />
        </button>
        <button
          type="button"
          className="icon-button"
          title={translateUi("Painel de comandos (Ctrl+Shift+K)")}
          onClick={() => {
            const tab = useTabStore.getState().tabs.find((t) => t.id === view.tabId);
            toggleCommandPanel(tab ? tabConnection(tab) : undefined);
          }}
        >
          <Command size={14} />
        </button>
      </div>
      {searchOpen && <SearchBox view={view} />}
      <div className="terminal-body">
        <div className="terminal-screen" ref={host} />
        <CommandPanel view={view} />
      </div>
    </div>
  );
}
