// The left side of the vault view: folders and items, with drag and drop between folders. Only
// the rows in sight are drawn (useRowWindow); their events are handled once by the list.
import {
  ChevronDown,
  ChevronRight,
  Folder,
  FolderOpen,
  KeyRound,
  Plus,
  ShieldCheck,
  Star,
  StickyNote,
} from "lucide-react";
import {
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  memo,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { copyItemField } from "./secureCopy";
import { translateUi } from "../i18n/translate";
import type { ItemSummary } from "../ipc/vaultItems";
import { useRowWindow } from "../lib/useRowWindow";
import { ui, useUiStore } from "../shell/uiStore";
import { folderMenu, itemMenu, newMenu } from "./menus";
import { beginPointerDrag, clickSuppressed } from "./pointerDrag";
import { LiveTotp, TotpCodeView } from "./TotpBadge";
import type { TotpPoller } from "./totpCodes";
import {
  type DragPayload,
  type VaultFilter,
  dropAllowed,
  droppedFolderPath,
  isFiltering,
} from "./tree";
import type { VaultRow } from "./vaultRows";
import { useVaultStore } from "./vaultStore";

const kIndent = 12;
/** The rows' height: the list places its rows by it (vault.css). */
export const kVaultRowHeight = 24;

export function itemIcon(item: ItemSummary, size = 14) {
  if (item.kind === "note") return <StickyNote size={size} aria-hidden="true" />;
  if (item.hasTotp && !item.hasPassword) return <ShieldCheck size={size} aria-hidden="true" />;
  return <KeyRound size={size} aria-hidden="true" />;
}

interface TreeProps {
  rows: readonly VaultRow[];
  filter: VaultFilter;
  toggleCollapsed(path: string): void;
  totp: TotpPoller;
}

/** The folder under the pointer, "" for the root, or null outside the list. */
function targetAt(x: number, y: number, list: HTMLElement | null): string | null {
  const el = document.elementFromPoint(x, y);
  if (!el || !list) return null;
  const row = el.closest<HTMLElement>("[data-drop-folder]");
  if (row && list.contains(row)) return row.dataset.dropFolder ?? "";
  return list.contains(el) ? "" : null;
}

const ItemRow = memo(function ItemRow(props: {
  item: ItemSummary;
  index: number;
  depth: number;
  selected: boolean;
  onlyTotp: boolean;
  totp: TotpPoller;
}) {
  const { item } = props;
  return (
    <div
      className={`vault-row item${props.selected ? " selected" : ""}`}
      style={{ top: props.index * kVaultRowHeight, paddingLeft: 8 + props.depth * kIndent }}
      data-index={props.index}
      data-drop-folder={item.folder ?? ""}
      data-item-id={item.id}
      title={[item.title, item.username].filter(Boolean).join(" · ")}
    >
      {itemIcon(item)}
      <span className="vault-row-title">{item.title}</span>
      {item.favorite && <Star size={12} className="star" aria-label={translateUi("Favorito")} />}
      {props.onlyTotp && item.hasTotp ? (
        <LiveTotp
          poller={props.totp}
          id={item.id}
          render={(code, now) =>
            code ? (
              <button
                type="button"
                className="link totp-copy"
                onClick={(e) => {
                  e.stopPropagation();
                  void copyItemField(item.id, "totp");
                }}
              >
                <TotpCodeView code={code} now={now} />
              </button>
            ) : (
              <ShieldCheck size={12} className="muted totp-mark" aria-hidden="true" />
            )
          }
        />
      ) : (
        item.hasTotp && <ShieldCheck size={12} className="muted totp-mark" aria-hidden="true" />
      )}
    </div>
  );
});

const FolderRow = memo(function FolderRow(props: {
  path: string;
  name: string;
  index: number;
  depth: number;
  open: boolean;
  count: number;
  current: boolean;
  dropTarget: boolean;
}) {
  const { open } = props;
  return (
    <div
      className={`vault-row folder${props.current ? " current" : ""}${props.dropTarget ? " drop-target" : ""}`}
      style={{ top: props.index * kVaultRowHeight, paddingLeft: 8 + props.depth * kIndent }}
      data-index={props.index}
      data-drop-folder={props.path}
      data-folder={props.path}
    >
      {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
      {open ? <FolderOpen size={14} /> : <Folder size={14} />}
      <span className="vault-row-title">{props.name}</span>
      <span className="muted count">{props.count > 0 ? props.count : ""}</span>
      <button
        type="button"
        className="icon-button add-here"
        title={translateUi("Adicionar aqui")}
        aria-label={translateUi("Adicionar aqui")}
        onClick={(e) => {
          e.stopPropagation();
          ui().openMenu(e.clientX, e.clientY, newMenu(props.path));
        }}
      >
        <Plus size={14} />
      </button>
    </div>
  );
});

export function VaultTree({ rows, filter, toggleCollapsed, totp }: TreeProps) {
  const filtering = isFiltering(filter);
  const onlyTotp = filter.onlyTotp;
  const folders = useVaultStore((s) => s.folders);
  const selectedId = useVaultStore((s) => s.selectedId);
  const currentFolder = useVaultStore((s) => s.currentFolder);
  const reveal = useVaultStore((s) => s.reveal);
  const openMenu = useUiStore((s) => s.openMenu);
  const [hover, setHover] = useState<string | null>(null);
  const [dragging, setDragging] = useState(false);
  const listRef = useRef<HTMLDivElement>(null);
  const store = useVaultStore.getState;
  // The root's drop row shows above the rows while dragging.
  const view = useRowWindow(listRef, rows.length, kVaultRowHeight, {
    lead: dragging ? kVaultRowHeight : 0,
  });

  const indexOfItem = (id: string | null) =>
    id === null ? -1 : rows.findIndex((r) => r.kind === "item" && r.item.id === id);
  // The row the keys move from: the selected item, else the current folder's row.
  const cursor = () =>
    selectedId !== null
      ? indexOfItem(selectedId)
      : rows.findIndex((r) => r.kind === "folder" && r.node.path === currentFolder);

  // A saved or moved item comes into sight; so does the selected one when the search or a
  // filter changes what is listed (found with the search, it stays in sight once cleared).
  useLayoutEffect(() => {
    if (reveal) view.bringIntoView(indexOfItem(reveal.id));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reveal]);
  useLayoutEffect(() => {
    view.bringIntoView(indexOfItem(selectedId));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [filter]);

  const startDrag = (e: ReactMouseEvent, payload: DragPayload, label: string) => {
    beginPointerDrag<DragPayload, string>(e, {
      label,
      payload,
      target: (x, y) => {
        const t = targetAt(x, y, listRef.current);
        if (!dragging) setDragging(true);
        return t !== null && dropAllowed(payload, t) ? t : null;
      },
      onHover: setHover,
      onEnd: () => setDragging(false),
      onDrop: (p, target) => {
        if (p.kind === "item") void store().moveItem(p.id, target);
        else void store().renameFolder(p.path, droppedFolderPath(p.path, target));
      },
    });
  };

  const rowAt = (target: EventTarget): VaultRow | undefined => {
    const el = (target as HTMLElement).closest<HTMLElement>(".vault-rows > [data-index]");
    return el ? rows[Number(el.dataset.index)] : undefined;
  };

  const moveTo = (index: number) => {
    const row = rows[index];
    if (!row) return;
    if (row.kind === "item") store().select(row.item.id);
    else {
      store().select(null);
      store().selectFolder(row.node.path);
    }
    view.bringIntoView(index);
  };

  const onKey = (e: ReactKeyboardEvent) => {
    const at = cursor();
    const last = rows.length - 1;
    const page = Math.max(1, Math.floor(view.height / kVaultRowHeight));
    const moves: Record<string, () => number> = {
      ArrowDown: () => Math.min(last, at + 1),
      ArrowUp: () => (at < 0 ? last : Math.max(0, at - 1)),
      Home: () => 0,
      End: () => last,
      PageDown: () => Math.min(last, Math.max(0, at) + page),
      PageUp: () => Math.max(0, at - page),
    };
    const move = moves[e.key];
    if (move) {
      e.preventDefault();
      if (rows.length > 0) moveTo(move());
      return;
    }
    const row = at >= 0 ? rows[at] : undefined;
    if (!row) return;
    if (row.kind === "item" && (e.key === "Enter" || e.key === "F2"))
      void store().startEdit(row.item.id);
    else if (
      row.kind === "folder" &&
      !filtering &&
      e.key === (row.open ? "ArrowLeft" : "ArrowRight")
    )
      toggleCollapsed(row.node.path);
    else return;
    e.preventDefault();
  };

  const w = view.window;
  const drawn: ReactNode[] = [];
  for (let i = w.first; i < w.end; i++) {
    const r = rows[i] as VaultRow;
    drawn.push(
      r.kind === "item" ? (
        <ItemRow
          key={r.key}
          item={r.item}
          index={i}
          depth={r.depth}
          selected={selectedId === r.item.id}
          onlyTotp={onlyTotp}
          totp={totp}
        />
      ) : (
        <FolderRow
          key={r.key}
          path={r.node.path}
          name={r.node.name}
          index={i}
          depth={r.depth}
          open={r.open}
          count={r.count}
          current={currentFolder === r.node.path}
          dropTarget={hover === r.node.path}
        />
      ),
    );
  }

  return (
    <div
      ref={listRef}
      className="vault-tree"
      id="vault-tree"
      tabIndex={0}
      data-rows={rows.length}
      onKeyDown={onKey}
      onScroll={(e) => view.onScroll(e.currentTarget.scrollTop)}
      onContextMenu={(e) => {
        e.preventDefault();
        store().selectFolder("");
        openMenu(e.clientX, e.clientY, newMenu(""));
      }}
    >
      {dragging && (
        <div
          className={`vault-row root-drop${hover === "" ? " drop-target" : ""}`}
          data-drop-folder=""
        >
          {translateUi("Solte aqui para levar à raiz")}
        </div>
      )}
      <div
        className="vault-rows"
        style={{ height: w.total }}
        onMouseDown={(e) => {
          const r = rowAt(e.target);
          if (r?.kind === "item")
            startDrag(
              e,
              { kind: "item", id: r.item.id, folder: r.item.folder ?? "" },
              r.item.title,
            );
          else if (r) startDrag(e, { kind: "folder", path: r.node.path }, r.node.name);
        }}
        onClick={(e) => {
          const r = rowAt(e.target);
          if (!r || clickSuppressed()) return;
          if (r.kind === "item") store().select(r.item.id);
          else {
            store().select(null);
            store().selectFolder(r.node.path);
            if (!filtering) toggleCollapsed(r.node.path);
          }
        }}
        onDoubleClick={(e) => {
          const r = rowAt(e.target);
          if (r?.kind === "item") void store().startEdit(r.item.id);
        }}
        onContextMenu={(e) => {
          const r = rowAt(e.target);
          if (!r) return;
          e.preventDefault();
          e.stopPropagation();
          if (r.kind === "item") {
            store().select(r.item.id);
            openMenu(e.clientX, e.clientY, itemMenu(r.item, folders));
          } else {
            store().selectFolder(r.node.path);
            openMenu(e.clientX, e.clientY, folderMenu(r.node.path));
          }
        }}
      >
        {drawn}
      </div>
    </div>
  );
}
