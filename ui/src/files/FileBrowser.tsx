// One remote folder of a file session: toolbar, sortable listing with keyboard control and
// type-ahead, context menus, the drop target and the transfer list.
import { formatDateTime, formatNumber } from "../i18n/numbers";
import {
  File,
  FileArchive,
  FileCode,
  FileImage,
  FileText,
  Folder,
  FolderSymlink,
  Link,
} from "lucide-react";
import {
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  useEffect,
  useId,
  useMemo,
  useRef,
  useState,
} from "react";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import type { RemoteEntry } from "../ipc/files";
import { type MenuItem, ui } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import * as A from "./actions";
import { entryMenu, folderMenu } from "./browserMenus";
import { type StartFolders, files, kEmptyBrowser, useFilesStore } from "./filesStore";
import {
  type EntryIcon,
  type SortColumn,
  type SortOrder,
  entryIcon,
  kFirstOrder,
  nextOrder,
  sizeKb,
  sizeTooltip,
  sortEntries,
  visibleEntries,
} from "./listing";
import { remoteParent } from "./paths";
import {
  type MoveKey,
  type TypeAhead,
  clickSelect,
  kTypeAheadMs,
  moveSelect,
  typeAheadPick,
  typeAheadText,
} from "./selection";
import { BrowserToolbar } from "./BrowserToolbar";
import { TransferList } from "./TransferList";
import { useCommandsAvailable } from "../ipc/availableStore";

const kIcons: Record<EntryIcon, ReactNode> = {
  "folder-link": <FolderSymlink size={15} />,
  link: <Link size={15} />,
  folder: <Folder size={15} />,
  archive: <FileArchive size={15} />,
  code: <FileCode size={15} />,
  image: <FileImage size={15} />,
  text: <FileText size={15} />,
  file: <File size={15} />,
};

// The browsers on screen, so a drop from the desktop reaches the one under the pointer.
const mounted = new Map<string, A.BrowserContext>();
/** The context of the browser element at or above `el`, if any. */
export function browserAt(el: Element | null): A.BrowserContext | undefined {
  const host = el?.closest<HTMLElement>("[data-files-browser]");
  return host ? mounted.get(host.dataset.filesBrowser ?? "") : undefined;
}

const shortTime = (unixSeconds: number) =>
  formatDateTime(unixSeconds * 1000, { dateStyle: "short", timeStyle: "short" });

export function FileBrowser({ ctx, start }: { ctx: A.BrowserContext; start: StartFolders }) {
  useLanguageStore((s) => s.lang);
  const key = useId();
  const b = useFilesStore((s) => s.browsers[ctx.sessionId]) ?? kEmptyBrowser;
  const showHidden = useWorkspaceStore((s) => s.workspace?.settings.sftp.showHidden === true);
  const canWalk = useCommandsAvailable("local_walk");
  const canPaste = useCommandsAvailable("clipboard_files");
  const canEditHere = useCommandsAvailable("edit_prepare");
  const can = { walk: canWalk, paste: canPaste, editHere: canEditHere };
  const [order, setOrder] = useState<SortOrder>(kFirstOrder);
  const [typed, setTyped] = useState<TypeAhead | null>(null);
  const [dropping, setDropping] = useState(false);
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    mounted.set(key, ctx);
    return () => void mounted.delete(key);
  }, [key, ctx]);
  useEffect(() => {
    void files().openBrowser(ctx.sessionId, start);
    // The start folders count only for the first display of a session.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ctx.sessionId]);
  useEffect(() => {
    if (!typed) return;
    const t = setTimeout(() => setTyped(null), kTypeAheadMs);
    return () => clearTimeout(t);
  }, [typed]);

  const shown = useMemo(
    () => sortEntries(visibleEntries(b.entries, showHidden), order),
    [b.entries, showHidden, order],
  );
  const paths = useMemo(() => shown.map((e) => e.path), [shown]);
  const selected = shown.filter((e) => b.selection.selected.includes(e.path));
  const id = ctx.sessionId;
  const select = (sel: typeof b.selection) => files().setSelection(id, sel);

  const openMenu = (e: ReactMouseEvent, items: MenuItem[]) => {
    e.preventDefault();
    e.stopPropagation();
    ui().openMenu(e.clientX, e.clientY, items);
  };

  const onKey = (e: ReactKeyboardEvent) => {
    if ((e.target as HTMLElement).closest("input")) return;
    const mod = e.ctrlKey || e.metaKey;
    const one = selected.length === 1 ? (selected[0] as RemoteEntry) : null;
    const handled = (run: () => unknown) => {
      e.preventDefault();
      void run();
    };
    switch (e.key) {
      case "ArrowUp":
      case "ArrowDown":
      case "Home":
      case "End":
        return handled(() => select(moveSelect(b.selection, paths, e.key as MoveKey)));
      case "Enter":
        return one ? handled(() => A.openEntry(ctx, one)) : undefined;
      case "Backspace":
        return handled(() => files().up(id));
      case "Delete":
        return selected.length > 0 ? handled(() => A.deleteEntries(ctx, selected)) : undefined;
      case "F2":
        return one ? handled(() => A.renameEntry(ctx, one)) : undefined;
      case "F5":
        return handled(() => files().refresh(id));
    }
    if (mod && e.key.toLowerCase() === "a")
      return handled(() => select({ selected: [...paths], anchor: b.selection.anchor }));
    if (mod && e.key.toLowerCase() === "v")
      return canPaste && canWalk ? handled(() => A.pasteUpload(ctx)) : undefined;
    if (!mod && !e.altKey && e.key.length === 1 && e.key !== " ") {
      const next = typeAheadText(typed, e.key, Date.now());
      setTyped(next);
      const current = b.selection.anchor !== null ? paths.indexOf(b.selection.anchor) : -1;
      const pick = typeAheadPick(
        shown.map((x) => x.name),
        current,
        next.text,
      );
      if (pick >= 0) {
        const path = paths[pick] as string;
        select({ selected: [path], anchor: path });
      }
      e.preventDefault();
    }
  };

  // Keep the selected row in view when keys move it.
  useEffect(() => {
    const anchor = b.selection.anchor;
    if (anchor === null) return;
    const row = [...(listRef.current?.querySelectorAll<HTMLElement>(".fb-row") ?? [])].find(
      (r) => r.dataset.path === anchor,
    );
    row?.scrollIntoView?.({ block: "nearest" });
  }, [b.selection.anchor]);

  const header = (column: SortColumn, label: string) => (
    <button
      type="button"
      className={`fb-col fb-col-${column}${order.column === column ? " sorted" : ""}`}
      data-sort={column}
      onClick={() => setOrder(nextOrder(order, column))}
    >
      {translateUi(label)}
      {order.column === column && <span>{order.descending ? " ▾" : " ▴"}</span>}
    </button>
  );

  const status = b.loading
    ? translateUi("Carregando…")
    : translateUi("{n} item(ns)", { n: shown.length }) +
      (selected.length > 0 ? translateUi(" · {n} selecionado(s)", { n: selected.length }) : "");

  return (
    <div
      className="file-browser"
      data-files-browser={key}
      data-session={id}
      data-path={b.path ?? undefined}
      onDragOver={(e) => {
        if (!canWalk || b.path === null || !e.dataTransfer?.types.includes("Files")) return;
        e.preventDefault();
        setDropping(true);
      }}
      onDragLeave={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDropping(false);
      }}
      onDrop={() => setDropping(false)}
    >
      <BrowserToolbar
        ctx={ctx}
        path={b.path}
        selected={selected}
        onFolderMenu={(e) => openMenu(e, folderMenu(ctx, b.path, showHidden, can))}
      />
      {b.error && (
        <div className="fb-error" role="alert">
          {b.error}
        </div>
      )}
      <div className="fb-head">
        {header("name", "Nome")}
        {header("size", "Tamanho")}
        {header("modified", "Modificado")}
      </div>
      <div
        ref={listRef}
        className="fb-list"
        tabIndex={0}
        role="listbox"
        aria-multiselectable="true"
        onKeyDown={onKey}
        onContextMenu={(e) => openMenu(e, folderMenu(ctx, b.path, showHidden, can))}
        onClick={(e) => {
          if (e.target === e.currentTarget) select({ selected: [], anchor: null });
        }}
      >
        {b.path !== null && b.path !== "/" && (
          <div
            className="fb-row fb-parent"
            onDoubleClick={() => void files().list(id, remoteParent(b.path as string))}
          >
            <span className="fb-name">
              <Folder size={15} /> ..
            </span>
          </div>
        )}
        {shown.map((e) => (
          <div
            key={e.path}
            className={`fb-row${b.selection.selected.includes(e.path) ? " selected" : ""}`}
            role="option"
            aria-selected={b.selection.selected.includes(e.path)}
            data-path={e.path}
            data-name={e.name}
            data-kind={e.kind}
            onClick={(m) =>
              select(
                clickSelect(b.selection, paths, e.path, {
                  toggle: m.ctrlKey || m.metaKey,
                  range: m.shiftKey,
                }),
              )
            }
            onDoubleClick={() => void A.openEntry(ctx, e)}
            onContextMenu={(m) => {
              if (!b.selection.selected.includes(e.path))
                select({ selected: [e.path], anchor: e.path });
              openMenu(m, entryMenu(ctx, e, selected, can));
            }}
          >
            <span className="fb-name" title={e.name}>
              {kIcons[entryIcon(e)]}
              <span className="fb-name-text">{e.name}</span>
            </span>
            <span className="fb-size" title={e.isDir ? undefined : sizeTooltip(e.size)}>
              {e.isDir ? "" : `${formatNumber(sizeKb(e.size))} KB`}
            </span>
            <span className="fb-time">{e.modified !== null ? shortTime(e.modified) : ""}</span>
          </div>
        ))}
        {!b.loading && b.path !== null && shown.length === 0 && (
          <p className="muted fb-empty">{translateUi("Pasta vazia.")}</p>
        )}
        {typed && <div className="fb-typeahead mono">{typed.text}</div>}
      </div>
      <div className="fb-status muted">{status}</div>
      <TransferList sessionId={id} />
      {dropping && b.path !== null && (
        <div className="fb-drop">
          {translateUi("Solte para enviar para {caminho}", { caminho: b.path })}
        </div>
      )}
    </div>
  );
}
