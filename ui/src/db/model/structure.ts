// The structure statements the schema panel composes (preview, rename, drop, change a
// column's type, create a table) and the column types it offers per engine. Every name goes
// through quoteIdent, so no name can change what a statement does.
import {
  type ColumnType,
  type DbEngine,
  type TypeGroup,
  dbEngine,
  fillTemplate,
} from "../../connections/dbEngines";
import { translateUi } from "../../i18n/translate";
import type { ColumnInfo, TableInfo } from "../../ipc/db";
import { qualifiedName, quoteIdent, textLiteral } from "./quoting";

// ---- column types -------------------------------------------------------------------------

export type { ColumnType, TypeGroup };
export const kTypeGroups: readonly TypeGroup[] = ["numbers", "text", "time", "other"];

export const columnTypes = (engine: DbEngine): readonly ColumnType[] =>
  dbEngine(engine).columnTypes;

export const findType = (engine: DbEngine, name: string) =>
  columnTypes(engine).find((c) => c.name === name);

/** The entry's name, with the parameter (or its default) in parentheses when it takes one. */
export function typeText(type: ColumnType | undefined, param: string): string {
  if (!type) return "";
  if (!type.param) return type.name;
  const p = param.trim() || type.def || "";
  return p === "" ? type.name : `${type.name}(${p})`;
}

/** Whether a type can take auto-increment on `engine`. */
export function isIntegerType(engine: DbEngine, text: string): boolean {
  const base = text
    .toLowerCase()
    .replace(/\(.*?\)/, "")
    .trim();
  return dbEngine(engine).structure.autoTypes.includes(base);
}

const kSynonyms: Record<string, string> = {
  "character varying": "varchar",
  character: "char",
  "timestamp without time zone": "timestamp",
  "timestamp with time zone": "timestamptz",
  "time without time zone": "time",
  "time with time zone": "time",
  decimal: "numeric",
};

export interface TypeMatch {
  type: ColumnType;
  param: string;
}

const kTypeShape =
  /^\s*([A-Za-z_][A-Za-z0-9_ ]*?)\s*(?:\(([^()]*)\))?((?:\s+(?:unsigned|zerofill))*)\s*$/i;

/** The catalogue entry a column's current type reads as, with its parameter; null if none. */
export function matchType(engine: DbEngine, current: string): TypeMatch | null {
  const m = kTypeShape.exec(current);
  if (!m) return null;
  const base = (m[1] ?? "").toLowerCase().replace(/\s+/g, " ");
  const param = (m[2] ?? "").trim();
  const types = columnTypes(engine);
  const byName = (name: string) => types.find((c) => c.name.toLowerCase() === name);
  if (m[2] !== undefined) {
    const withParam = byName(`${base}(${param.toLowerCase()})`);
    if (withParam) return { type: withParam, param: "" };
  }
  const direct = byName(base);
  if (direct) return { type: direct, param };
  const synonym = base === "numeric" ? dbEngine(engine).decimalName : kSynonyms[base];
  const viaSynonym = synonym ? byName(synonym) : undefined;
  return viaSynonym ? { type: viaSynonym, param } : null;
}

// ---- statements --------------------------------------------------------------------------

const q = quoteIdent;
const Q = (engine: DbEngine, table: TableInfo) => qualifiedName(engine, table.schema, table.name);
const forms = (engine: DbEngine) => dbEngine(engine).structure;
const kindWord = (table: TableInfo) => (table.kind === "view" ? "VIEW" : "TABLE");

export const kPreviewRows = 100;

export function previewStatement(engine: DbEngine, table: TableInfo): string {
  return fillTemplate(forms(engine).preview, {
    table: Q(engine, table),
    rows: String(kPreviewRows),
  });
}

/** Views are renamed only where the engine can. */
export const canRename = (engine: DbEngine, table: TableInfo) =>
  table.kind !== "view" || forms(engine).renamesViews;

export function renameTableStatement(
  engine: DbEngine,
  table: TableInfo,
  to: string,
  database: string | null,
): string {
  const db = database ?? "";
  return fillTemplate(forms(engine).renameTable, {
    table: Q(engine, table),
    kind: kindWord(table),
    to: q(engine, to),
    tableText: textLiteral(engine, `${q(engine, table.schema)}.${q(engine, table.name)}`),
    toText: textLiteral(engine, to),
    fromNs: JSON.stringify(`${db}.${table.name}`),
    toNs: JSON.stringify(`${db}.${to}`),
  });
}

export function dropStatement(engine: DbEngine, table: TableInfo): string {
  return fillTemplate(forms(engine).drop, { table: Q(engine, table), kind: kindWord(table) });
}

export function renameColumnStatement(
  engine: DbEngine,
  table: TableInfo,
  from: string,
  to: string,
): string {
  const path = `${q(engine, table.schema)}.${q(engine, table.name)}.${q(engine, from)}`;
  return fillTemplate(forms(engine).renameColumn ?? "", {
    table: Q(engine, table),
    from: q(engine, from),
    to: q(engine, to),
    columnText: textLiteral(engine, path),
    toText: textLiteral(engine, to),
  });
}

/** Column types change only where the engine can, and never on views. */
export const canChangeType = (engine: DbEngine, table: TableInfo) =>
  table.kind !== "view" && forms(engine).changeType !== null;

export function changeTypeStatement(
  engine: DbEngine,
  table: TableInfo,
  column: ColumnInfo,
  type: string,
): string | null {
  const template = forms(engine).changeType;
  if (template === null) return null;
  return fillTemplate(template, {
    table: Q(engine, table),
    column: q(engine, column.name),
    type,
    nulls: column.nullable ? "NULL" : "NOT NULL",
  });
}

/** The text of the query tab that holds a change-type statement for review. */
export function changeTypeTabText(statement: string): string {
  return `-- ${translateUi(
    "Confira antes de executar (Ctrl+Enter). Valores padrão e outras opções da coluna podem precisar ser repetidos.",
  )}\n${statement}`;
}

// ---- new table ---------------------------------------------------------------------------

export interface NewColumn {
  name: string;
  /** The catalogue entry's name. */
  type: string;
  param: string;
  nullable: boolean;
  primaryKey: boolean;
  autoIncrement: boolean;
  default: string;
}

export const defaultSchema = (engine: DbEngine): string => dbEngine(engine).defaultSchema;

/** The schemas a new table can go to: the default one first, then those of the tables. */
export function schemaChoices(engine: DbEngine, tables: readonly TableInfo[]): string[] {
  const out = [defaultSchema(engine)];
  for (const table of tables) if (!out.includes(table.schema)) out.push(table.schema);
  return out;
}

export function newColumn(engine: DbEngine): NewColumn {
  const type = forms(engine).textType;
  return {
    name: "",
    type,
    param: findType(engine, type)?.def ?? "",
    nullable: true,
    primaryKey: false,
    autoIncrement: false,
    default: "",
  };
}

/** The rows a new table starts with: id (integer key, auto) and nome (varchar). */
export function defaultColumns(engine: DbEngine): NewColumn[] {
  return [
    {
      name: "id",
      type: forms(engine).idType,
      param: "",
      nullable: false,
      primaryKey: true,
      autoIncrement: true,
      default: "",
    },
    { ...newColumn(engine), name: "nome", nullable: false },
  ];
}

const rowType = (engine: DbEngine, row: NewColumn) =>
  typeText(findType(engine, row.type) ?? { name: row.type, group: "other" }, row.param);

/** Whether the row's Auto box can be ticked. */
export const canAutoIncrement = (engine: DbEngine, row: NewColumn) =>
  row.primaryKey && isIntegerType(engine, rowType(engine, row));

/** A key clears "nullable"; no key clears auto-increment. */
export function withPrimaryKey(row: NewColumn, on: boolean): NewColumn {
  return on
    ? { ...row, primaryKey: true, nullable: false }
    : { ...row, primaryKey: false, autoIncrement: false };
}

/** A new type takes its default parameter; auto-increment stays only for an integer type. */
export function withType(engine: DbEngine, row: NewColumn, type: string): NewColumn {
  const next = { ...row, type, param: findType(engine, type)?.def ?? "" };
  return {
    ...next,
    autoIncrement: next.autoIncrement && isIntegerType(engine, rowType(engine, next)),
  };
}

export function createTableStatement(
  engine: DbEngine,
  schema: string,
  name: string,
  rows: readonly NewColumn[],
): string {
  const f = forms(engine);
  const named = rows.filter((r) => r.name.trim() !== "");
  const auto = (r: NewColumn) =>
    r.primaryKey && r.autoIncrement && isIntegerType(engine, rowType(engine, r));
  const keys = named.filter((r) => r.primaryKey);
  const inlineKey = f.inlineAutoKey !== null && keys.length === 1 && auto(keys[0] as NewColumn);
  const lines = named.map((r) => {
    const parts = [q(engine, r.name.trim()), rowType(engine, r)];
    if (inlineKey && r.primaryKey) {
      parts.push(f.inlineAutoKey as string);
      return parts.join(" ");
    }
    if (auto(r) && f.identity) parts.push(f.identity);
    if (r.primaryKey || !r.nullable) parts.push("NOT NULL");
    const def = r.default.trim();
    if (def !== "") parts.push(`DEFAULT ${def}`);
    return parts.join(" ");
  });
  if (!inlineKey && keys.length > 0)
    lines.push(`PRIMARY KEY (${keys.map((r) => q(engine, r.name.trim())).join(", ")})`);
  return fillTemplate(f.createTable, {
    table: qualifiedName(engine, schema, name.trim()),
    name: JSON.stringify(name.trim()),
    columns: lines.join(",\n  "),
  });
}

/** The first rule a new table breaks, as the text shown; null when it may be created. */
export function newTableProblem(
  engine: DbEngine,
  name: string,
  rows: readonly NewColumn[],
): string | null {
  const sql = dbEngine(engine).sql;
  if (name.trim() === "")
    return sql ? translateUi("Dê um nome à tabela.") : translateUi("Dê um nome à coleção.");
  if (!sql) return null;
  const names = rows.map((r) => r.name.trim()).filter((x) => x !== "");
  if (names.length === 0) return translateUi("Adicione pelo menos uma coluna com nome.");
  const lower = names.map((x) => x.toLowerCase());
  if (new Set(lower).size !== lower.length) return translateUi("Há colunas com o mesmo nome.");
  return null;
}
