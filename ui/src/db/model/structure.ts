// The structure statements the schema panel composes (preview, rename, drop, change a
// column's type, create a table) and the column types it offers per engine. Every name goes
// through quoteIdent, so no name can change what a statement does.
import type { DbEngine } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import type { ColumnInfo, TableInfo } from "../../ipc/db";
import { collectionRef, qualifiedName, quoteIdent, sqlServerText } from "./quoting";

// ---- column types -------------------------------------------------------------------------

export type TypeGroup = "numbers" | "text" | "time" | "other";
export const kTypeGroups: readonly TypeGroup[] = ["numbers", "text", "time", "other"];

export interface ColumnType {
  name: string;
  group: TypeGroup;
  /** What the parameter is, for types that take one. */
  param?: "length" | "precision";
  /** The parameter used when none is typed. */
  def?: string;
}

const n = (name: string): ColumnType => ({ name, group: "numbers" });
const t = (name: string): ColumnType => ({ name, group: "text" });
const d = (name: string): ColumnType => ({ name, group: "time" });
const o = (name: string): ColumnType => ({ name, group: "other" });
const len = (name: string, def: string): ColumnType => ({
  name,
  group: "text",
  param: "length",
  def,
});
const prec = (name: string): ColumnType => ({
  name,
  group: "numbers",
  param: "precision",
  def: "10,2",
});

const kPostgresTypes: ColumnType[] = [
  ...["smallint", "integer", "bigint"].map(n),
  prec("numeric"),
  n("real"),
  n("double precision"),
  len("varchar", "255"),
  len("char", "1"),
  t("text"),
  ...["date", "time", "timestamp", "timestamptz"].map(d),
  ...["boolean", "uuid", "json", "jsonb", "bytea"].map(o),
];
const kSqlServerTypes: ColumnType[] = [
  ...["tinyint", "smallint", "int", "bigint"].map(n),
  prec("decimal"),
  n("float"),
  n("real"),
  len("varchar", "255"),
  len("nvarchar", "255"),
  len("char", "1"),
  len("nchar", "1"),
  t("varchar(max)"),
  t("nvarchar(max)"),
  ...["date", "time", "datetime", "datetime2", "datetimeoffset"].map(d),
  ...["bit", "uniqueidentifier", "varbinary(max)", "xml"].map(o),
];
const kSqliteTypes: ColumnType[] = [
  ...["INTEGER", "REAL", "NUMERIC"].map(n),
  t("TEXT"),
  len("VARCHAR", "255"),
  len("CHAR", "1"),
  ...["DATE", "DATETIME"].map(d),
  ...["BOOLEAN", "BLOB"].map(o),
];
const kMysqlTypes: ColumnType[] = [
  ...["tinyint", "smallint", "int", "bigint"].map(n),
  prec("decimal"),
  n("float"),
  n("double"),
  len("varchar", "255"),
  len("char", "1"),
  ...["text", "mediumtext", "longtext"].map(t),
  ...["date", "time", "datetime", "timestamp"].map(d),
  ...["boolean", "json", "blob", "longblob"].map(o),
];

export function columnTypes(engine: DbEngine): readonly ColumnType[] {
  switch (engine) {
    case "postgres":
      return kPostgresTypes;
    case "sqlserver":
      return kSqlServerTypes;
    case "sqlite":
      return kSqliteTypes;
    default:
      return kMysqlTypes;
  }
}

export const findType = (engine: DbEngine, name: string) =>
  columnTypes(engine).find((c) => c.name === name);

/** The entry's name, with the parameter (or its default) in parentheses when it takes one. */
export function typeText(type: ColumnType | undefined, param: string): string {
  if (!type) return "";
  if (!type.param) return type.name;
  const p = param.trim() || type.def || "";
  return p === "" ? type.name : `${type.name}(${p})`;
}

const kIntegerTypes = new Set(["smallint", "integer", "bigint", "tinyint", "int", "serial"]);

/** Whether a type can take auto-increment on `engine`. */
export function isIntegerType(engine: DbEngine, text: string): boolean {
  const base = text
    .toLowerCase()
    .replace(/\(.*?\)/, "")
    .trim();
  if (engine === "mongodb") return false;
  if (engine === "sqlite") return base === "integer";
  return kIntegerTypes.has(base);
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
  let synonym = kSynonyms[base];
  if (base === "numeric" && engine !== "postgres") synonym = "decimal";
  const viaSynonym = synonym ? byName(synonym) : undefined;
  return viaSynonym ? { type: viaSynonym, param } : null;
}

// ---- statements --------------------------------------------------------------------------

const q = quoteIdent;
const Q = (engine: DbEngine, table: TableInfo) => qualifiedName(engine, table.schema, table.name);

export const kPreviewRows = 100;

export function previewStatement(engine: DbEngine, table: TableInfo): string {
  if (engine === "mongodb") return `${collectionRef(table.name)}.find({}).limit(${kPreviewRows})`;
  if (engine === "sqlserver") return `SELECT TOP ${kPreviewRows} * FROM ${Q(engine, table)}`;
  return `SELECT * FROM ${Q(engine, table)} LIMIT ${kPreviewRows}`;
}

/** Views are renamed only on postgres. */
export const canRename = (engine: DbEngine, table: TableInfo) =>
  table.kind !== "view" || engine === "postgres";

export function renameTableStatement(
  engine: DbEngine,
  table: TableInfo,
  to: string,
  database: string | null,
): string {
  const from = table.name;
  switch (engine) {
    case "mongodb": {
      const db = database ?? "";
      return JSON.stringify({ renameCollection: `${db}.${from}`, to: `${db}.${to}` });
    }
    case "sqlite":
      return `ALTER TABLE ${q(engine, from)} RENAME TO ${q(engine, to)}`;
    case "postgres":
      return `ALTER ${table.kind === "view" ? "VIEW" : "TABLE"} ${Q(engine, table)} RENAME TO ${q(engine, to)}`;
    case "sqlserver":
      return `EXEC sp_rename ${sqlServerText(`${q(engine, table.schema)}.${q(engine, from)}`)}, ${sqlServerText(to)}`;
    default:
      return `RENAME TABLE ${Q(engine, table)} TO ${q(engine, to)}`;
  }
}

export function dropStatement(engine: DbEngine, table: TableInfo): string {
  if (engine === "mongodb") return `${collectionRef(table.name)}.drop()`;
  return `DROP ${table.kind === "view" ? "VIEW" : "TABLE"} ${Q(engine, table)}`;
}

export function renameColumnStatement(
  engine: DbEngine,
  table: TableInfo,
  from: string,
  to: string,
): string {
  if (engine === "sqlite")
    return `ALTER TABLE ${q(engine, table.name)} RENAME COLUMN ${q(engine, from)} TO ${q(engine, to)}`;
  if (engine === "sqlserver") {
    const path = `${q(engine, table.schema)}.${q(engine, table.name)}.${q(engine, from)}`;
    return `EXEC sp_rename ${sqlServerText(path)}, ${sqlServerText(to)}, 'COLUMN'`;
  }
  return `ALTER TABLE ${Q(engine, table)} RENAME COLUMN ${q(engine, from)} TO ${q(engine, to)}`;
}

/** Column types change on postgres, sqlserver, mysql and mariadb only. */
export const canChangeType = (engine: DbEngine, table: TableInfo) =>
  table.kind !== "view" && engine !== "sqlite" && engine !== "mongodb";

export function changeTypeStatement(
  engine: DbEngine,
  table: TableInfo,
  column: ColumnInfo,
  type: string,
): string | null {
  const nulls = column.nullable ? "NULL" : "NOT NULL";
  const head = `ALTER TABLE ${Q(engine, table)}`;
  switch (engine) {
    case "postgres":
      return `${head} ALTER COLUMN ${q(engine, column.name)} TYPE ${type}`;
    case "sqlserver":
      return `${head} ALTER COLUMN ${q(engine, column.name)} ${type} ${nulls}`;
    case "mysql":
    case "mariadb":
      return `${head} MODIFY COLUMN ${q(engine, column.name)} ${type} ${nulls}`;
    default:
      return null;
  }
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

export function defaultSchema(engine: DbEngine): string {
  if (engine === "postgres") return "public";
  if (engine === "sqlserver") return "dbo";
  return "main";
}

/** The schemas a new table can go to: the default one first, then those of the tables. */
export function schemaChoices(engine: DbEngine, tables: readonly TableInfo[]): string[] {
  const out = [defaultSchema(engine)];
  for (const table of tables) if (!out.includes(table.schema)) out.push(table.schema);
  return out;
}

const varcharOf = (engine: DbEngine) => (engine === "sqlite" ? "VARCHAR" : "varchar");

export function newColumn(engine: DbEngine): NewColumn {
  const type = varcharOf(engine);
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
  const idType = engine === "sqlite" ? "INTEGER" : engine === "postgres" ? "integer" : "int";
  return [
    {
      name: "id",
      type: idType,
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

const kIdentity: Partial<Record<DbEngine, string>> = {
  postgres: "GENERATED BY DEFAULT AS IDENTITY",
  sqlserver: "IDENTITY(1,1)",
  mysql: "AUTO_INCREMENT",
  mariadb: "AUTO_INCREMENT",
};

export function createTableStatement(
  engine: DbEngine,
  schema: string,
  name: string,
  rows: readonly NewColumn[],
): string {
  if (engine === "mongodb") return JSON.stringify({ create: name.trim() });
  const named = rows.filter((r) => r.name.trim() !== "");
  const auto = (r: NewColumn) =>
    r.primaryKey && r.autoIncrement && isIntegerType(engine, rowType(engine, r));
  const keys = named.filter((r) => r.primaryKey);
  const sqliteAuto = engine === "sqlite" && keys.length === 1 && auto(keys[0] as NewColumn);
  const lines = named.map((r) => {
    const parts = [q(engine, r.name.trim()), rowType(engine, r)];
    if (sqliteAuto && r.primaryKey) {
      parts.push("PRIMARY KEY AUTOINCREMENT");
      return parts.join(" ");
    }
    const identity = kIdentity[engine];
    if (auto(r) && identity) parts.push(identity);
    if (r.primaryKey || !r.nullable) parts.push("NOT NULL");
    const def = r.default.trim();
    if (def !== "") parts.push(`DEFAULT ${def}`);
    return parts.join(" ");
  });
  if (!sqliteAuto && keys.length > 0)
    lines.push(`PRIMARY KEY (${keys.map((r) => q(engine, r.name.trim())).join(", ")})`);
  const target = qualifiedName(engine, schema, name.trim());
  return `CREATE TABLE ${target} (\n  ${lines.join(",\n  ")}\n)`;
}

/** The first rule a new table breaks, as the text shown; null when it may be created. */
export function newTableProblem(
  engine: DbEngine,
  name: string,
  rows: readonly NewColumn[],
): string | null {
  if (name.trim() === "")
    return engine === "mongodb"
      ? translateUi("Dê um nome à coleção.")
      : translateUi("Dê um nome à tabela.");
  if (engine === "mongodb") return null;
  const names = rows.map((r) => r.name.trim()).filter((x) => x !== "");
  if (names.length === 0) return translateUi("Adicione pelo menos uma coluna com nome.");
  const lower = names.map((x) => x.toLowerCase());
  if (new Set(lower).size !== lower.length) return translateUi("Há colunas com o mesmo nome.");
  return null;
}
