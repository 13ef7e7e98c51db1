// One remote folder of a file session: toolbar, sortable listing with keyboard control and
// type-ahead, context menus, the drop target and the transfer list. Only the rows in sight
// (and a few either side) are drawn: a folder may hold a hundred thousand entries.
import { formatDateTime } from "../i18n/numbers";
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
  memo,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import type { Lang } from "../i18n/language";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import type { RemoteEntry } from "../ipc/files";
import { useRowWindow } from "../lib/useRowWindow";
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
  rankNames,
  sizeCell,
  sizeTooltip,
  sortRanked,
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

const shortTime = (unixSeconds: number, lang: Lang) =>
  formatDateTime(unixSeconds * 1000, { dateStyle: "short", timeStyle: "short" }, lang);

/** The height of one row, as files.css draws it. */
const kRowHeight = 24;
/** The list's height until it can be measured. */
const kFirstHeight = 400;

// A drawn row; rows that stay in sight while scrolling or selecting others are not drawn again.
// Clicks and menus are handled once for all rows, by the row's index.
const EntryRow = memo(function EntryRow({
  entry: e,
  index,
  selected,
  lang,
}: {
  entry: RemoteEntry;
  index: number;
  selected: boolean;
  lang: Lang;
}) {
  return (
    <div
      className={`fb-row${selected ? " selected" : ""}`}
      role="option"
      aria-selected={selected}
      data-index={index}
      data-path={e.path}
      data-name={e.name}
      data-kind={e.kind}
      style={{ top: index * kRowHeight }}
    >
      <span className="fb-name" title={e.name}>
        {kIcons[entryIcon(e)]}
        <span className="fb-name-text">{e.name}</span>
      </span>
      <span className="fb-size" title={e.isDir ? undefined : sizeTooltip(e.size, lang)}>
        {e.isDir ? "" : sizeCell(e.size, lang)}
      </span>
      <span className="fb-time">{e.modified !== null ? shortTime(e.modified, lang) : ""}</span>
    </div>
  );
});

export function FileBrowser({ ctx, start }: { ctx: A.BrowserContext; start: StartFolders }) {
  const lang = useLanguageStore((s) => s.lang);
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

  // Each step once per listing (and per order), not at each render: a folder may be huge.
  const visible = useMemo(() => visibleEntries(b.entries, showHidden), [b.entries, showHidden]);
  const ranked = useMemo(() => rankNames(visible), [visible]);
  const shown = useMemo(() => sortRanked(ranked, order), [ranked, order]);
  const paths = useMemo(() => shown.map((e) => e.path), [shown]);
  const names = useMemo(() => shown.map((e) => e.name), [shown]);
  const indexOf = useMemo(() => new Map(paths.map((p, i) => [p, i])), [paths]);
  const isSelected = useMemo(() => new Set(b.selection.selected), [b.selection.selected]);
  const selected = useMemo(() => shown.filter((e) => isSelected.has(e.path)), [shown, isSelected]);
  const id = ctx.sessionId;
  // The ".." row sits above the entries.
  const lead = b.path !== null && b.path !== "/" ? kRowHeight : 0;
  const rowsView = useRowWindow(listRef, shown.length, kRowHeight, {
    lead,
    firstHeight: kFirstHeight,
  });
  const height = rowsView.height;
  const page = Math.max(1, Math.floor(height / kRowHeight));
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
      case "PageUp":
      case "PageDown":
        return handled(() => select(moveSelect(b.selection, paths, e.key as MoveKey, page)));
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
      const current = b.selection.anchor !== null ? (indexOf.get(b.selection.anchor) ?? -1) : -1;
      const pick = typeAheadPick(names, current, next.text);
      if (pick >= 0) {
        const path = paths[pick] as string;
        select({ selected: [path], anchor: path });
      }
      e.preventDefault();
    }
  };

  // Keep the selected row in view when keys move it; it may not be drawn yet.
  useLayoutEffect(() => {
    const anchor = b.selection.anchor;
    const el = listRef.current;
    const at = anchor !== null ? indexOf.get(anchor) : undefined;
    if (!el || at === undefined) return;
    // The first entry brings the ".." row along.
    if (at === 0) rowsView.toTop();
    else rowsView.bringIntoView(at);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [b.selection.anchor]);
  // Another folder starts at its top.
  useLayoutEffect(() => {
    rowsView.toTop();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [b.path]);

  const w = rowsView.window;
  const onScroll = rowsView.onScroll;
  const entryAt = (target: EventTarget): RemoteEntry | undefined => {
    const row = (target as HTMLElement).closest<HTMLElement>("[data-index]");
    return row ? shown[Number(row.dataset.index)] : undefined;
  };
  const rows = [];
  for (let i = w.first; i < w.end; i++) {
    const e = shown[i] as RemoteEntry;
    rows.push(
      <EntryRow key={e.path} entry={e} index={i} selected={isSelected.has(e.path)} lang={lang} />,
    );
  }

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
        data-rows={shown.length}
        onKeyDown={onKey}
        onScroll={(e) => onScroll(e.currentTarget.scrollTop)}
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
        <div
          className="fb-rows"
          style={{ height: w.total }}
          onClick={(m) => {
            const e = entryAt(m.target);
            if (!e) return;
            select(
              clickSelect(b.selection, paths, e.path, {
                toggle: m.ctrlKey || m.metaKey,
                range: m.shiftKey,
              }),
            );
          }}
          onDoubleClick={(m) => {
            const e = entryAt(m.target);
            if (e) void A.openEntry(ctx, e);
          }}
          onContextMenu={(m) => {
            const e = entryAt(m.target);
            if (!e) return;
            if (!isSelected.has(e.path)) select({ selected: [e.path], anchor: e.path });
            openMenu(m, entryMenu(ctx, e, selected, can));
          }}
        >
          {rows}
        </div>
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
