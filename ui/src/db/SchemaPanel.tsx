// The database pane's side panel: the database selector, the table tree with its filter and
// menus (preview, rename, drop, change a column's type), and the saved queries.
import { dbEngine } from "../connections/dbEngines";
import {
  ChevronDown,
  ChevronRight,
  Database,
  Dot,
  Eye,
  Key,
  Link2,
  Plus,
  RefreshCw,
  Table2,
} from "lucide-react";
import { type MouseEvent, type PointerEvent, memo, useSyncExternalStore } from "react";
import { useLanguageStore } from "../i18n/languageStore";
import { translateUi } from "../i18n/translate";
import type { ColumnInfo, TableInfo } from "../ipc/db";
import { shell } from "../ipc/shell";
import { toast, ui } from "../shell/uiStore";
import {
  columnTooltip,
  columnTypeLabel,
  databaseChoices,
  filterTables,
  groupBySchema,
  isPrimaryKey,
  showsSchemas,
  tableKey,
} from "./model/schemaTree";
import {
  canChangeType,
  canRename,
  dropStatement,
  previewStatement,
  renameColumnStatement,
  renameTableStatement,
} from "./model/structure";
import { SavedQueries } from "./SavedQueries";
import type { DbSession } from "./session";
import { useSessionValue } from "./useSessionValue";
import { followSizeDrag } from "../lib/sizeDrag";

/** Asks to confirm a generated statement, then runs it and reloads the schema. */
async function confirmAndRun(
  session: DbSession,
  title: string,
  message: string,
  sql: string,
  danger = false,
) {
  const ok = await ui().confirm({
    title,
    message,
    detail: sql,
    confirmLabel: translateUi("Executar"),
    danger,
    focusCancel: danger,
  });
  if (!ok) return;
  const error = await session.runStructure(sql);
  if (error) toast("error", error);
  else toast("success", translateUi("Executado."));
}

async function askName(title: string, current: string): Promise<string | null> {
  const answer = await ui().prompt({
    title,
    // Quoted: a name with spaces would run into the sentence.
    message: translateUi("Novo nome de {nome}", { nome: `"${current}"` }),
    initial: current,
  });
  const name = answer?.value.trim() ?? "";
  return name === "" || name === current ? null : name;
}

const copyName = (name: string) =>
  shell.clipboardWriteText(name).then(
    () => toast("success", translateUi("Nome copiado.")),
    () => undefined,
  );

export function previewTable(session: DbSession, table: TableInfo) {
  session.openQueryTab(table.name, previewStatement(session.engine, table), true);
}

function tableMenu(session: DbSession, table: TableInfo, e: MouseEvent) {
  const engine = session.engine;
  const view = table.kind === "view";
  const rename = async () => {
    const to = await askName(translateUi("Renomear a tabela"), table.name);
    if (to === null) return;
    const sql = renameTableStatement(engine, table, to, session.view.info?.database ?? null);
    await confirmAndRun(
      session,
      translateUi("Renomear a tabela"),
      translateUi("Será executado no banco:"),
      sql,
    );
  };
  const drop = () =>
    confirmAndRun(
      session,
      view ? translateUi("Apagar a view") : translateUi("Apagar a tabela"),
      translateUi("Isto apaga {nome} e não pode ser desfeito. Será executado no banco:", {
        nome: table.name,
      }),
      dropStatement(engine, table),
      true,
    );
  ui().openMenu(e.clientX, e.clientY, [
    { label: translateUi("Select (100 linhas)"), action: () => previewTable(session, table) },
    {
      label: translateUi("Renomear…"),
      disabled: !canRename(engine, table),
      action: () => void rename(),
    },
    { label: translateUi("Apagar…"), danger: true, action: () => void drop() },
    { separator: true },
    { label: translateUi("Copiar o nome"), action: () => void copyName(table.name) },
  ]);
}

function columnMenu(
  session: DbSession,
  tabId: string,
  table: TableInfo,
  column: ColumnInfo,
  e: MouseEvent,
) {
  const engine = session.engine;
  const rename = async () => {
    const to = await askName(translateUi("Renomear a coluna"), column.name);
    if (to === null) return;
    await confirmAndRun(
      session,
      translateUi("Renomear a coluna"),
      translateUi("Será executado no banco:"),
      renameColumnStatement(engine, table, column.name, to),
    );
  };
  ui().openMenu(e.clientX, e.clientY, [
    {
      label: translateUi("Renomear coluna…"),
      disabled: table.kind === "view",
      action: () => void rename(),
    },
    {
      label: translateUi("Alterar o tipo…"),
      disabled: !canChangeType(engine, table),
      action: () => ui().openDialog({ type: "db-change-type", props: { tabId, table, column } }),
    },
    { separator: true },
    { label: translateUi("Copiar o nome"), action: () => void copyName(column.name) },
  ]);
}

function ColumnRow({
  session,
  tabId,
  table,
  column,
}: {
  session: DbSession;
  tabId: string;
  table: TableInfo;
  column: ColumnInfo;
}) {
  const pk = isPrimaryKey(column);
  return (
    <div
      className="db-tree-column"
      data-testid="db-column"
      data-name={column.name}
      title={`${column.name}\n${columnTooltip(column)}`}
      onContextMenu={(e) => {
        e.preventDefault();
        if (dbEngine(session.engine).sql) columnMenu(session, tabId, table, column, e);
      }}
    >
      {pk && <Key size={11} className="db-icon-pk" />}
      {column.fk !== "" && <Link2 size={11} className="db-icon-fk" />}
      {!pk && column.fk === "" && <Dot size={11} />}
      <span className="db-tree-name">{column.name}</span>
      <span className="db-tree-type muted">{columnTypeLabel(column)}</span>
    </div>
  );
}

function TableTree({ session, tabId }: { session: DbSession; tabId: string }) {
  const schema = session.schema;
  const v = useSyncExternalStore(
    (fn) => schema.subscribe(fn),
    () => schema.view,
  );
  const mongo = !dbEngine(session.engine).sql;
  const shown = filterTables(v.tables, v.filter);
  const groups = groupBySchema(shown);
  const headings = showsSchemas(session.engine);
  return (
    <>
      <input
        type="search"
        className="db-tree-filter"
        data-testid="db-tree-filter"
        value={v.filter}
        placeholder={mongo ? translateUi("Filtrar coleções…") : translateUi("Filtrar tabelas…")}
        onChange={(e) => schema.setFilter(e.target.value)}
      />
      <div className="db-tree" data-testid="db-tree" role="tree">
        {v.loaded && v.tables.length === 0 && (
          <p className="muted db-tree-empty">{translateUi("Nenhuma tabela neste banco.")}</p>
        )}
        {groups.map((g) => (
          <div key={g.schema} role="group" data-schema={g.schema}>
            {headings && <div className="db-tree-schema muted">{g.schema}</div>}
            {g.tables.map((t) => {
              const key = tableKey(t);
              const open = v.expanded.has(key);
              const columns = v.columns[key];
              return (
                <div key={key} className="db-tree-item">
                  <div
                    role="treeitem"
                    aria-expanded={open}
                    className="db-tree-table"
                    data-testid="db-table"
                    data-name={t.name}
                    data-kind={t.kind}
                    title={`${t.name}\n${translateUi(
                      "Duplo clique: primeiras linhas. Botão direito: mais opções",
                    )}`}
                    onClick={() => void schema.toggle(t)}
                    onDoubleClick={() => previewTable(session, t)}
                    onContextMenu={(e) => {
                      e.preventDefault();
                      tableMenu(session, t, e);
                    }}
                  >
                    {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
                    {t.kind === "view" ? <Eye size={12} /> : <Table2 size={12} />}
                    <span className="db-tree-name">{t.name}</span>
                  </div>
                  {open &&
                    (columns === "loading" || columns === undefined ? (
                      <div className="db-tree-column muted">…</div>
                    ) : (
                      columns.map((c) => (
                        <ColumnRow
                          key={c.name}
                          session={session}
                          tabId={tabId}
                          table={t}
                          column={c}
                        />
                      ))
                    ))}
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </>
  );
}

function DatabaseChoice({ session }: { session: DbSession }) {
  const schema = session.schema;
  const v = useSyncExternalStore(
    (fn) => schema.subscribe(fn),
    () => schema.view,
  );
  const current = useSessionValue(session, (x) => x.view.info?.database ?? null);
  const busy = useSessionValue(session, (x) => x.view.running || x.view.switching);
  const choose = async (name: string) => {
    if (name === current) return;
    const error = await session.useDatabase(name);
    if (error) toast("error", error);
  };
  if (v.databases.length > 1) {
    const choices = databaseChoices(v.databases, current);
    return (
      <div className="db-side-db">
        <Database size={14} />
        <select
          data-testid="db-database"
          title={translateUi("Banco")}
          value={current ?? ""}
          disabled={busy}
          onChange={(e) => void choose(e.target.value)}
        >
          {current === null && <option value="">{translateUi("(padrão)")}</option>}
          {choices.map((d) => (
            <option key={d} value={d}>
              {d}
            </option>
          ))}
        </select>
      </div>
    );
  }
  return (
    <div className="db-side-db">
      <Database size={14} />
      <span data-testid="db-database" title={translateUi("Banco")}>
        {current ?? translateUi("(padrão)")}
      </span>
    </div>
  );
}

// Its own stores drive it: a key in the query editor leaves it alone.
export const SchemaPanel = memo(function SchemaPanel({
  session,
  tabId,
}: {
  session: DbSession;
  tabId: string;
}) {
  // Drawn again when the language changes: its props alone would not say so.
  useLanguageStore((s) => s.lang);
  const schema = session.schema;
  const v = useSyncExternalStore(
    (fn) => schema.subscribe(fn),
    () => schema.view,
  );
  const version = useSessionValue(session, (x) => x.view.info?.version);
  const sideWidth = useSessionValue(session, (x) => x.view.sideWidth);
  const mongo = !dbEngine(session.engine).sql;
  const startResize = (e: PointerEvent<HTMLDivElement>) =>
    followSizeDrag(e, "x", session.view.sideWidth, (w) => session.setSideWidth(w));
  return (
    <>
      <aside className="db-side" style={{ width: sideWidth }}>
        <DatabaseChoice session={session} />
        <div className="db-side-head">
          <button
            type="button"
            data-testid="db-new-table"
            onClick={() => ui().openDialog({ type: "db-new-table", props: { tabId } })}
          >
            <Plus size={13} /> {mongo ? translateUi("Nova coleção") : translateUi("Nova tabela")}
          </button>
          <button
            type="button"
            className="icon-button"
            data-testid="db-schema-reload"
            title={translateUi("Atualizar")}
            onClick={() => void schema.reload()}
          >
            <RefreshCw size={13} />
          </button>
        </div>
        <div className="db-segments" role="tablist">
          <button
            type="button"
            role="tab"
            data-testid="db-segment-tables"
            aria-selected={v.segment === "tables"}
            className={v.segment === "tables" ? "active" : ""}
            onClick={() => schema.setSegment("tables")}
          >
            {mongo ? translateUi("Coleções") : translateUi("Tabelas")}
          </button>
          <button
            type="button"
            role="tab"
            data-testid="db-segment-queries"
            aria-selected={v.segment === "queries"}
            className={v.segment === "queries" ? "active" : ""}
            onClick={() => schema.setSegment("queries")}
          >
            {translateUi("Consultas")}
          </button>
        </div>
        {v.segment === "tables" ? (
          <TableTree session={session} tabId={tabId} />
        ) : (
          <SavedQueries session={session} />
        )}
        <div className="db-side-version muted" data-testid="db-version" title={version}>
          {version}
        </div>
      </aside>
      {/* Dragged like the side bar's edge: long names and types need more room. */}
      <div
        className="drag-handle"
        data-testid="db-side-handle"
        role="separator"
        aria-orientation="vertical"
        aria-label={translateUi("Largura do painel")}
        onPointerDown={startResize}
      />
    </>
  );
});
