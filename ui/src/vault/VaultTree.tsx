// The left side of the vault view: folders and items, with drag and drop between folders.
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
import { type MouseEvent as ReactMouseEvent, type ReactNode, useState } from "react";
import { copyItemField } from "./secureCopy";
import { translateUi } from "../i18n/translate";
import type { ItemSummary } from "../ipc/vaultItems";
import { useUiStore } from "../shell/uiStore";
import { folderMenu, itemMenu, newMenu } from "./menus";
import { beginPointerDrag, clickSuppressed } from "./pointerDrag";
import { LiveTotp, TotpCodeView } from "./TotpBadge";
import type { TotpPoller } from "./totpCodes";
import {
  type DragPayload,
  type VaultNode,
  dropAllowed,
  droppedFolderPath,
  subtreeCount,
} from "./tree";
import { useVaultStore } from "./vaultStore";

const kIndent = 12;

export function itemIcon(item: ItemSummary, size = 14) {
  if (item.kind === "note") return <StickyNote size={size} aria-hidden="true" />;
  if (item.hasTotp && !item.hasPassword) return <ShieldCheck size={size} aria-hidden="true" />;
  return <KeyRound size={size} aria-hidden="true" />;
}

interface TreeProps {
  tree: VaultNode;
  filtering: boolean;
  onlyTotp: boolean;
  collapsed: ReadonlySet<string>;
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

export function VaultTree({
  tree,
  filtering,
  onlyTotp,
  collapsed,
  toggleCollapsed,
  totp,
}: TreeProps) {
  const folders = useVaultStore((s) => s.folders);
  const selectedId = useVaultStore((s) => s.selectedId);
  const currentFolder = useVaultStore((s) => s.currentFolder);
  const openMenu = useUiStore((s) => s.openMenu);
  const [hover, setHover] = useState<string | null>(null);
  const [dragging, setDragging] = useState(false);
  const [list, setList] = useState<HTMLDivElement | null>(null);
  const store = useVaultStore.getState;

  const startDrag = (e: ReactMouseEvent, payload: DragPayload, label: string) => {
    beginPointerDrag<DragPayload, string>(e, {
      label,
      payload,
      target: (x, y) => {
        const t = targetAt(x, y, list);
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

  const itemRow = (item: ItemSummary, depth: number) => {
    return (
      <div
        key={item.id}
        className={`vault-row item${selectedId === item.id ? " selected" : ""}`}
        style={{ paddingLeft: 8 + depth * kIndent }}
        data-drop-folder={item.folder ?? ""}
        data-item-id={item.id}
        title={[item.title, item.username].filter(Boolean).join(" · ")}
        onMouseDown={(e) =>
          startDrag(e, { kind: "item", id: item.id, folder: item.folder ?? "" }, item.title)
        }
        onClick={() => {
          if (!clickSuppressed()) store().select(item.id);
        }}
        onDoubleClick={() => void store().startEdit(item.id)}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
          store().select(item.id);
          openMenu(e.clientX, e.clientY, itemMenu(item, folders));
        }}
      >
        {itemIcon(item)}
        <span className="vault-row-title">{item.title}</span>
        {item.favorite && <Star size={12} className="star" aria-label={translateUi("Favorito")} />}
        {onlyTotp && item.hasTotp ? (
          <LiveTotp
            poller={totp}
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
  };

  const folderRows = (node: VaultNode, depth: number): ReactNode[] =>
    node.folders.flatMap((f) => {
      const open = filtering || !collapsed.has(f.path);
      const count = subtreeCount(f);
      return [
        <div
          key={`folder:${f.path}`}
          className={`vault-row folder${currentFolder === f.path ? " current" : ""}${hover === f.path ? " drop-target" : ""}`}
          style={{ paddingLeft: 8 + depth * kIndent }}
          data-drop-folder={f.path}
          data-folder={f.path}
          onMouseDown={(e) => startDrag(e, { kind: "folder", path: f.path }, f.name)}
          onClick={() => {
            if (clickSuppressed()) return;
            store().select(null);
            store().selectFolder(f.path);
            if (!filtering) toggleCollapsed(f.path);
          }}
          onContextMenu={(e) => {
            e.preventDefault();
            e.stopPropagation();
            store().selectFolder(f.path);
            openMenu(e.clientX, e.clientY, folderMenu(f.path));
          }}
        >
          {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
          {open ? <FolderOpen size={14} /> : <Folder size={14} />}
          <span className="vault-row-title">{f.name}</span>
          <span className="muted count">{count > 0 ? count : ""}</span>
          <button
            type="button"
            className="icon-button add-here"
            title={translateUi("Adicionar aqui")}
            aria-label={translateUi("Adicionar aqui")}
            onClick={(e) => {
              e.stopPropagation();
              openMenu(e.clientX, e.clientY, newMenu(f.path));
            }}
          >
            <Plus size={14} />
          </button>
        </div>,
        ...(open
          ? [...folderRows(f, depth + 1), ...f.items.map((i) => itemRow(i, depth + 1))]
          : []),
      ];
    });

  return (
    <div
      ref={setList}
      className="vault-tree"
      id="vault-tree"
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
      {folderRows(tree, 0)}
      {tree.items.map((i) => itemRow(i, 0))}
    </div>
  );
}
