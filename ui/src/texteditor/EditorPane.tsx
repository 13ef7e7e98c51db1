// The text editor tab: a local, remote or new file, shown with syntax colouring and saved in
// the chosen encoding and line-ending style.
import { gotoLine } from "@codemirror/search";
import { Compartment, EditorState, Prec, Text, Transaction } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { FilePlus, FolderOpen, RefreshCw, Save, SaveAll, WrapText } from "lucide-react";
import {
  type RefObject,
  useCallback,
  useEffect,
  useReducer,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { type ToolbarButton, ToolbarButtons } from "../components/ToolbarButtons";
import { baseName } from "../files/paths";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { type Eol, localTextWrite } from "../ipc/files";
import { errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import type { TabContentProps } from "../shell/tabContent";
import { toast, ui } from "../shell/uiStore";
import { type EditorFile, useTabStore } from "../tabs/tabStore";
import { baseExtensions } from "./codemirror";
import { type Baseline, changedOutside, encodingChoice, fileName, whereText } from "./editorLogic";
import { kEncodingGroups, kEols, isMenuEncoding } from "./encodings";
import { modifiedTime, readTextFile, writeTextFile } from "./fileOps";
import { registerEditor } from "./handles";
import { SyntaxSelect, useSyntax } from "./SyntaxSelect";

const kUntitled: EditorFile = { type: "untitled" };
type Phase = "loading" | "ready" | "error";

interface Base extends Omit<Baseline, "text"> {
  text: Text;
}
const sameDoc = (doc: Text, base: Text) => doc.length === base.length && doc.eq(base);

/** Tells the status line that the cursor or the text moved, without redrawing the pane. */
class Moves {
  private readonly listeners = new Set<() => void>();
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  moved() {
    for (const listener of [...this.listeners]) listener();
  }
}

/** Characters of room the cursor's box grows by: a few more digits fit before it widens. */
const kCursorStep = 4;

/**
 * The cursor's line and column and the line count: the only part a key redraws. They sit in a
 * box of a size of its own that only widens, in steps, so that a key lays out that box alone:
 * laying out the pane around it lays out every line of the editing area again.
 */
function CursorStatus({ view, moves }: { view: RefObject<EditorView | null>; moves: Moves }) {
  const where = useSyncExternalStore(moves.subscribe, () => {
    const state = view.current?.state;
    if (!state) return "1 1 1";
    const head = state.selection.main.head;
    const line = state.doc.lineAt(head);
    return `${line.number} ${head - line.from + 1} ${state.doc.lines}`;
  });
  const [linha, coluna, lines] = where.split(" ").map(Number);
  const place = translateUi("Ln {linha}, Col {coluna}", { linha, coluna });
  const count = translateUi("{n} linha(s)", { n: lines });
  const room = useRef(0);
  // The two texts and the gap between them, with a character to spare.
  const needed = place.length + count.length + 3;
  if (needed > room.current) room.current = Math.ceil(needed / kCursorStep) * kCursorStep;
  return (
    <span className="ed-cursor" style={{ width: `${room.current}ch` }}>
      <span>{place}</span>
      <span>{count}</span>
    </span>
  );
}

export function EditorPane({ tabId }: TabContentProps) {
  useLanguageStore((s) => s.lang);
  const file = useTabStore((s) => s.tabs.find((t) => t.id === tabId)?.file) ?? kUntitled;
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const wrapSlot = useRef(new Compartment());
  const base = useRef<Base>({ text: Text.empty, encoding: "utf-8", eol: "lf", mtime: null });
  const loads = useRef(0);
  const [phase, setPhase] = useState<Phase>(file.type === "untitled" ? "ready" : "loading");
  const [error, setError] = useState("");
  const [encoding, setEncoding] = useState("utf-8");
  const [eol, setEol] = useState<Eol>("lf");
  const [wrap, setWrap] = useState(false);
  const [saving, setSaving] = useState(false);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const moves = useRef(new Moves()).current;
  const shownDirty = useRef(false);
  const syntax = useSyntax(view);

  const current = useRef({ file, phase, encoding, eol, saving });
  current.current = { file, phase, encoding, eol, saving };

  const isDirty = useCallback(() => {
    const v = view.current;
    const c = current.current;
    if (!v) return false;
    return (
      c.encoding !== base.current.encoding ||
      c.eol !== base.current.eol ||
      !sameDoc(v.state.doc, base.current.text)
    );
  }, []);

  const load = useCallback(
    async (wanted: string | null) => {
      const f = current.current.file;
      const token = ++loads.current;
      setPhase("loading");
      try {
        const got = await readTextFile(f, wanted);
        const v = view.current;
        if (!v || token !== loads.current) return;
        v.dispatch({
          changes: { from: 0, to: v.state.doc.length, insert: got.text },
          annotations: Transaction.addToHistory.of(false),
        });
        base.current = {
          text: v.state.doc,
          encoding: got.encoding,
          eol: got.eol,
          mtime: got.mtime,
        };
        setEncoding(got.encoding);
        setEol(got.eol);
        if (wanted === null) syntax.detect(fileName(f), v.state.doc.line(1).text);
        setPhase("ready");
      } catch (e) {
        if (token !== loads.current) return;
        setError(errorText(e));
        setPhase("error");
      }
    },
    [syntax],
  );

  const saveAs = useCallback(async (): Promise<boolean> => {
    const v = view.current;
    const c = current.current;
    if (!v || c.phase === "loading") return false;
    const name = fileName(c.file);
    const path = await shell
      .dialogSave({
        title: translateUi("Salvar como"),
        defaultPath: c.file.type === "local" ? c.file.path : name || "sem-titulo.txt",
      })
      .catch(() => null);
    if (!path) return false;
    const text = v.state.doc;
    setSaving(true);
    try {
      const mtime = await localTextWrite(path, text.toString(), c.encoding, c.eol);
      base.current = { text, encoding: c.encoding, eol: c.eol, mtime };
      useTabStore
        .getState()
        .updateTab(tabId, { file: { type: "local", path }, title: baseName(path) });
      if (syntax.id === null) syntax.detect(baseName(path), text.line(1).text);
      return true;
    } catch (e) {
      toast("error", translateUi("Não foi possível salvar: {erro}", { erro: errorText(e) }));
      return false;
    } finally {
      setSaving(false);
      redraw();
    }
  }, [tabId, syntax]);

  const save = useCallback(async (): Promise<boolean> => {
    const v = view.current;
    const c = current.current;
    if (!v || c.phase === "loading" || c.saving) return false;
    if (c.file.type === "untitled") return saveAs();
    const now = await modifiedTime(c.file);
    if (changedOutside(base.current.mtime, now)) {
      const ok = await ui().confirm({
        title: translateUi("O arquivo mudou"),
        message: translateUi(
          '"{nome}" foi alterado fora do editor depois que foi aberto. Sobrescrever com o que está no editor?',
          { nome: fileName(c.file) },
        ),
        confirmLabel: translateUi("Sobrescrever"),
        danger: true,
        focusCancel: true,
      });
      if (!ok) return false;
    }
    const text = v.state.doc;
    setSaving(true);
    try {
      const mtime = await writeTextFile(c.file, text.toString(), c.encoding, c.eol);
      base.current = { text, encoding: c.encoding, eol: c.eol, mtime };
      return true;
    } catch (e) {
      toast("error", translateUi("Não foi possível salvar: {erro}", { erro: errorText(e) }));
      return false;
    } finally {
      setSaving(false);
      redraw();
    }
  }, [saveAs]);

  const reload = useCallback(async () => {
    if (current.current.file.type === "untitled") return;
    if (isDirty()) {
      const ok = await ui().confirm({
        title: translateUi("Recarregar"),
        message: translateUi("Descartar as alterações e abrir o arquivo de novo?"),
        confirmLabel: translateUi("Descartar e recarregar"),
        danger: true,
      });
      if (!ok) return;
    }
    await load(null);
  }, [isDirty, load]);

  const openLocal = useCallback(async () => {
    const paths = await shell
      .dialogOpen({ title: translateUi("Abrir arquivo no editor"), multiple: true })
      .catch(() => null);
    for (const path of paths ?? []) useTabStore.getState().openEditor({ type: "local", path });
  }, []);

  const keys = useRef({ save, saveAs, openLocal });
  keys.current = { save, saveAs, openLocal };

  // The editing component lives as long as the pane.
  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const run = (f: () => unknown) => () => {
      void f();
      return true;
    };
    const v = new EditorView({
      parent,
      state: EditorState.create({
        extensions: [
          Prec.high(
            keymap.of([
              { key: "Mod-s", run: run(() => keys.current.save()) },
              { key: "Mod-Shift-s", run: run(() => keys.current.saveAs()) },
              { key: "Mod-g", run: gotoLine },
              { key: "Mod-o", run: run(() => keys.current.openLocal()) },
              { key: "Mod-n", run: run(() => useTabStore.getState().openEditor(kUntitled)) },
            ]),
          ),
          ...baseExtensions(true),
          syntax.slot.of([]),
          wrapSlot.current.of([]),
          // A key redraws the status line; the pane only when the unsaved mark flips.
          EditorView.updateListener.of((u) => {
            if (u.docChanged || u.selectionSet) moves.moved();
            if (u.docChanged && isDirty() !== shownDirty.current) redraw();
          }),
        ],
      }),
    });
    view.current = v;
    if (current.current.file.type !== "untitled") void load(null);
    return () => {
      view.current = null;
      loads.current++;
      v.destroy();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    view.current?.dispatch({
      effects: wrapSlot.current.reconfigure(wrap ? EditorView.lineWrapping : []),
    });
  }, [wrap]);

  useEffect(() => registerEditor(tabId, { isDirty, save }), [tabId, isDirty, save]);

  const dirty = isDirty();
  shownDirty.current = dirty;
  const tabDirty = useTabStore((s) => s.tabs.find((t) => t.id === tabId)?.dirty === true);
  useEffect(() => {
    if (dirty !== tabDirty) useTabStore.getState().updateTab(tabId, { dirty });
  }, [dirty, tabDirty, tabId]);

  const chooseEncoding = async (next: string) => {
    const choice = encodingChoice({
      current: encoding,
      next,
      untitled: file.type === "untitled",
      ready: phase === "ready",
      dirty,
    });
    if (choice.kind === "nothing") return;
    if (choice.kind === "select") return setEncoding(next);
    const answer = await ui().choose({
      title: choice.title,
      message: choice.message,
      confirmLabel: translateUi("Reabrir com esta codificação"),
      altLabel: translateUi("Converter ao salvar"),
    });
    if (answer === "confirm") await load(next);
    else if (answer === "alt") setEncoding(next);
  };

  const name = fileName(file);
  const toolbar: ToolbarButton[] = [
    {
      key: "save",
      data: { action: "save" },
      title: `${translateUi("Salvar")} (Ctrl+S)`,
      label: translateUi("Salvar"),
      content: <Save size={15} />,
      disabled: phase !== "ready" || saving,
      onClick: () => void save(),
    },
    {
      key: "save-as",
      data: { action: "save-as" },
      title: `${translateUi("Salvar como")} (Ctrl+Shift+S)`,
      label: translateUi("Salvar como"),
      content: <SaveAll size={15} />,
      disabled: phase === "loading" || saving,
      onClick: () => void saveAs(),
    },
    {
      key: "reload",
      data: { action: "reload" },
      title: translateUi("Recarregar"),
      label: translateUi("Recarregar"),
      content: <RefreshCw size={15} />,
      disabled: file.type === "untitled" || phase === "loading",
      onClick: () => void reload(),
    },
    {
      key: "wrap",
      className: `icon-button${wrap ? " on" : ""}`,
      title: translateUi("Quebrar linhas longas"),
      label: translateUi("Quebrar linhas longas"),
      pressed: wrap,
      content: <WrapText size={15} />,
      onClick: () => setWrap(!wrap),
    },
    {
      key: "open",
      title: `${translateUi("Abrir arquivo no editor")} (Ctrl+O)`,
      label: translateUi("Abrir arquivo no editor"),
      content: <FolderOpen size={15} />,
      onClick: () => void openLocal(),
    },
    {
      key: "new",
      title: `${translateUi("Arquivo novo")} (Ctrl+N)`,
      label: translateUi("Arquivo novo"),
      content: <FilePlus size={15} />,
      onClick: () => useTabStore.getState().openEditor(kUntitled),
    },
  ];

  return (
    <div className="editor-pane" data-phase={phase} data-dirty={dirty || undefined}>
      <div className="ed-toolbar">
        <span className="ed-where">{whereText(file)}</span>
        <span className="ed-path mono" title={file.type === "untitled" ? undefined : file.path}>
          <bdi>{file.type === "untitled" ? "" : file.path}</bdi>
        </span>
        <span className="spacer" />
        <ToolbarButtons buttons={toolbar} />
      </div>
      <div className="ed-body">
        <div className="ed-host" ref={host} hidden={phase === "error"} />
        {phase === "loading" && (
          <div className="ed-overlay muted">{translateUi("Abrindo {nome}…", { nome: name })}</div>
        )}
        {phase === "error" && (
          <div className="ed-error" role="alert">
            <p>{translateUi("Não foi possível abrir: {erro}", { erro: error })}</p>
            <button type="button" onClick={() => void load(null)}>
              {translateUi("Tentar de novo")}
            </button>
          </div>
        )}
      </div>
      <div className="ed-status">
        <CursorStatus view={view} moves={moves} />
        {saving && <span>{translateUi("Salvando…")}</span>}
        <span className="spacer" />
        <SyntaxSelect syntax={syntax} />
        <select
          className="ed-encoding"
          title={translateUi("Codificação")}
          value={encoding}
          onChange={(e) => void chooseEncoding(e.target.value)}
        >
          {!isMenuEncoding(encoding) && <option value={encoding}>{encoding}</option>}
          {kEncodingGroups.map((g) => (
            <optgroup key={g.group} label={translateUi(g.group)}>
              {g.entries.map(([id, label]) => (
                <option key={id} value={id}>
                  {translateUi(label)}
                </option>
              ))}
            </optgroup>
          ))}
        </select>
        <select
          className="ed-eol"
          title={translateUi("Fim de linha")}
          value={eol}
          onChange={(e) => setEol(e.target.value as Eol)}
        >
          {kEols.map(([id, label]) => (
            <option key={id} value={id}>
              {translateUi(label)}
            </option>
          ))}
        </select>
      </div>
    </div>
  );
}
