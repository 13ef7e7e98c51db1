// The vault tab: the tree with search and filters on the left; the editor, the selected
// item's card or an introduction on the right.
import { FolderPlus, Plus, Search, ShieldCheck, Star, WandSparkles } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { translateUi } from "../i18n/translate";
import { readStored, writeStored } from "../lib/storage";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { useVaultStatusStore } from "./vaultStatusStore";
import { ItemCard } from "./ItemCard";
import { ItemEditor } from "./ItemEditor";
import { askNewFolder, newMenu } from "./menus";
import { useGhost } from "./pointerDrag";
import { type VaultFilter, buildVaultTree, isFiltering } from "./tree";
import { useTotpCodes } from "./useTotpCodes";
import { useVaultStore } from "./vaultStore";
import { vaultRows } from "./vaultRows";
import { VaultTree } from "./VaultTree";
import "./vault.css";

export const kCollapsedKey = "pallwyn.vaultCollapsed";

export function readCollapsed(): Set<string> {
  try {
    const stored: unknown = JSON.parse(readStored(kCollapsedKey) ?? "[]");
    return new Set(Array.isArray(stored) ? stored.filter((p) => typeof p === "string") : []);
  } catch {
    return new Set();
  }
}

function PointerGhost() {
  const ghost = useGhost();
  if (ghost.label === null) return null;
  return (
    <div
      className={`pointer-ghost${ghost.hasTarget ? "" : " no-target"}`}
      style={{ left: ghost.x + 14, top: ghost.y + 10 }}
    >
      {ghost.label}
    </div>
  );
}

function Introduction() {
  return (
    <div className="vault-intro">
      <h2>{translateUi("Cofre de senhas")}</h2>
      <p>
        {translateUi(
          "Guarde logins, notas e códigos do autenticador (2FA) protegidos pela senha mestre do Pallwyn. As senhas ficam ocultas: clique no olho para ver, ou copie direto — a área de transferência é limpa em 30 segundos.",
        )}
      </p>
      <p className="muted">
        {translateUi("Para gerar uma senha sem salvar nada, use Ferramentas → Gerador de senha.")}
      </p>
    </div>
  );
}

export function VaultView() {
  const lang = useLanguageStore((s) => s.lang);
  const items = useVaultStore((s) => s.items);
  const folders = useVaultStore((s) => s.folders);
  const loaded = useVaultStore((s) => s.loaded);
  const draft = useVaultStore((s) => s.draft);
  const draftKey = useVaultStore((s) => s.draftKey);
  const selectedId = useVaultStore((s) => s.selectedId);
  const currentFolder = useVaultStore((s) => s.currentFolder);
  const unlocked = useVaultStatusStore((s) => s.status?.unlocked === true);
  const openMenu = useUiStore((s) => s.openMenu);
  const openDialog = useUiStore((s) => s.openDialog);
  const [filter, setFilter] = useState<VaultFilter>({
    search: "",
    onlyTotp: false,
    onlyFavorites: false,
  });
  const [collapsed, setCollapsed] = useState(readCollapsed);
  const totp = useTotpCodes(items);

  // Loaded when the view opens, and again after an unlock (a lock dropped everything).
  useEffect(() => {
    if (unlocked) void useVaultStore.getState().load();
  }, [unlocked]);

  const filtering = isFiltering(filter);
  // Sorted once per list; a key in the search walks it, and only the rows in sight are drawn.
  const tree = useMemo(() => buildVaultTree(folders, items, lang), [folders, items, lang]);
  const rows = useMemo(() => vaultRows(tree, filter, collapsed), [tree, filter, collapsed]);
  const shown = useMemo(
    () => (filtering ? rows.reduce((n, r) => n + (r.kind === "item" ? 1 : 0), 0) : 0),
    [filtering, rows],
  );
  const selected = useMemo(() => items.find((i) => i.id === selectedId), [items, selectedId]);

  const toggleCollapsed = (path: string) => {
    const next = new Set(collapsed);
    if (!next.delete(path)) next.add(path);
    setCollapsed(next);
    writeStored(kCollapsedKey, JSON.stringify([...next]));
  };

  const empty = loaded && items.length === 0 && folders.length === 0;
  const nothingFound = loaded && !empty && filtering && rows.length === 0;

  return (
    <div className="vault-view" id="vault-view">
      <div className="vault-toolbar row wrap">
        <button
          type="button"
          id="vault-new"
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            openMenu(r.left, r.bottom, newMenu(currentFolder));
          }}
        >
          <Plus size={14} /> {translateUi("Novo…")}
        </button>
        <button
          type="button"
          id="vault-new-folder"
          onClick={() => void askNewFolder(currentFolder)}
        >
          <FolderPlus size={14} /> {translateUi("Nova pasta…")}
        </button>
        <button
          type="button"
          id="vault-generator"
          onClick={() => openDialog({ type: "passwordGen" })}
        >
          <WandSparkles size={14} /> {translateUi("Gerador de senha")}
        </button>
        <button
          type="button"
          className={`toggle${filter.onlyTotp ? " on" : ""}`}
          id="vault-only-totp"
          aria-pressed={filter.onlyTotp}
          title={translateUi("Só autenticadores (2FA)")}
          onClick={() => setFilter({ ...filter, onlyTotp: !filter.onlyTotp })}
        >
          <ShieldCheck size={14} /> {translateUi("Só autenticadores (2FA)")}
        </button>
        <button
          type="button"
          className={`toggle${filter.onlyFavorites ? " on" : ""}`}
          id="vault-only-favorites"
          aria-pressed={filter.onlyFavorites}
          title={translateUi("Só favoritos")}
          onClick={() => setFilter({ ...filter, onlyFavorites: !filter.onlyFavorites })}
        >
          <Star size={14} /> {translateUi("Só favoritos")}
        </button>
      </div>
      <div className="vault-split">
        <section className="vault-list">
          <div className="vault-search row">
            <Search size={14} aria-hidden="true" />
            <input
              id="vault-search"
              className="wide"
              type="search"
              value={filter.search}
              placeholder={translateUi("Buscar no cofre")}
              aria-label={translateUi("Buscar no cofre")}
              onChange={(e) => setFilter({ ...filter, search: e.target.value })}
            />
          </div>
          {empty ? (
            <div
              className="vault-tree empty muted"
              onContextMenu={(e) => {
                e.preventDefault();
                useVaultStore.getState().selectFolder("");
                openMenu(e.clientX, e.clientY, newMenu(""));
              }}
            >
              {translateUi(
                "Nada por aqui ainda. Use Novo… para criar um login, uma nota, um autenticador ou uma pasta.",
              )}
            </div>
          ) : nothingFound ? (
            <div className="vault-tree empty muted">{translateUi("Nada encontrado.")}</div>
          ) : (
            <VaultTree rows={rows} filter={filter} toggleCollapsed={toggleCollapsed} totp={totp} />
          )}
          <div className="vault-count muted">
            <span id="vault-count">
              {items.length === 1
                ? translateUi("1 item")
                : translateUi("{n} itens", { n: items.length })}
            </span>
            {/* The count stays the vault's whole; while filtering, how many of them show. */}
            {filtering && (
              <span id="vault-shown">
                {" · "}
                {translateUi("{n} encontrado(s)", { n: shown })}
              </span>
            )}
          </div>
        </section>
        <section className="vault-detail">
          {draft ? (
            <ItemEditor key={draftKey} />
          ) : selected ? (
            <ItemCard item={selected} totp={totp} />
          ) : (
            <Introduction />
          )}
        </section>
      </div>
      <PointerGhost />
    </div>
  );
}
