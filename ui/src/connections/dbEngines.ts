// The database engines, one entry each: what the connection editor offers, how statements
// quote and qualify names, the structure statements the schema panel composes, the column
// types it offers and what a script import allows. Everything that differs between engines
// on the page is read from here; a new engine is a new entry.

export type TypeGroup = "numbers" | "text" | "time" | "other";

export interface ColumnType {
  name: string;
  group: TypeGroup;
  /** What the parameter is, for types that take one. */
  param?: "length" | "precision";
  /** The parameter used when none is typed. */
  def?: string;
}

/**
 * A structure statement with `{name}` holes, each filled once with a value already quoted:
 * {table} the table as statements name it (a collection reference on MongoDB), {kind} TABLE
 * or VIEW, {to} {from} {column} quoted names, {type} {nulls} {rows} {columns} text, and the
 * text literals {tableText} {columnText} {toText} (MongoDB: {fromNs} {toNs} {name} as JSON).
 */
export type Template = string;

export interface StructureForms {
  preview: Template;
  renameTable: Template;
  /** Views can be renamed too. */
  renamesViews: boolean;
  renameColumn: Template | null;
  drop: Template;
  /** Null where a column's type cannot be changed. */
  changeType: Template | null;
  createTable: Template;
  /** The clause that makes an integer key count by itself. */
  identity: string | null;
  /** A single auto key written in its column instead (SQLite), replacing the key clause. */
  inlineAutoKey: string | null;
  /** The types (lower case, without parameter) that take auto-increment. */
  autoTypes: readonly string[];
  /** The types of a new table's "id" and "nome" rows. */
  idType: string;
  textType: string;
}

export interface DbEngineInfo {
  label: string;
  /** The server's usual port; 0 for an engine that opens a file. */
  port: number;
  /** The database is a file on this computer: no host, user or password. */
  file: boolean;
  /** Statements are SQL; else commands are documents and shell calls (MongoDB). */
  sql: boolean;
  /** A user name is asked for. */
  needsUser: boolean;
  /** An identifier's opening and closing quote; the closing one is doubled inside. */
  quote: readonly [string, string];
  /** What goes before a text literal's opening quote. */
  textPrefix: string;
  /** Tables are named with their schema in statements and listed under it in the panel. */
  schemas: boolean;
  /** The schema a new table goes to. */
  defaultSchema: string;
  /** The SQL synonym `decimal` and `numeric` read as. */
  decimalName: "numeric" | "decimal";
  lineComment: "--" | "//";
  /** A script can run inside one transaction. */
  scriptTransaction: boolean;
  /** Structure statements commit by themselves, so a failed script cannot be undone. */
  structureCommits: boolean;
  columnTypes: readonly ColumnType[];
  structure: StructureForms;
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

const kIntegerTypes = ["smallint", "integer", "bigint", "tinyint", "int", "serial"];

const kSql = {
  file: false,
  sql: true,
  needsUser: true,
  textPrefix: "",
  decimalName: "decimal",
  lineComment: "--",
  structureCommits: false,
} as const;

const kSqlForms = {
  preview: "SELECT * FROM {table} LIMIT {rows}",
  renameTable: "ALTER TABLE {table} RENAME TO {to}",
  renamesViews: false,
  renameColumn: "ALTER TABLE {table} RENAME COLUMN {from} TO {to}",
  drop: "DROP {kind} {table}",
  createTable: "CREATE TABLE {table} (\n  {columns}\n)",
  inlineAutoKey: null,
  autoTypes: kIntegerTypes,
  idType: "int",
  textType: "varchar",
} as const;

const kMysqlFamily = {
  ...kSql,
  port: 3306,
  quote: ["`", "`"],
  schemas: false,
  defaultSchema: "main",
  scriptTransaction: false,
  structureCommits: true,
  columnTypes: kMysqlTypes,
  structure: {
    ...kSqlForms,
    renameTable: "RENAME TABLE {table} TO {to}",
    changeType: "ALTER TABLE {table} MODIFY COLUMN {column} {type} {nulls}",
    identity: "AUTO_INCREMENT",
  },
} as const;

export const kDbEngines = {
  postgres: {
    ...kSql,
    label: "PostgreSQL",
    port: 5432,
    quote: ['"', '"'],
    schemas: true,
    defaultSchema: "public",
    decimalName: "numeric",
    scriptTransaction: true,
    columnTypes: [
      ...["smallint", "integer", "bigint"].map(n),
      prec("numeric"),
      n("real"),
      n("double precision"),
      len("varchar", "255"),
      len("char", "1"),
      t("text"),
      ...["date", "time", "timestamp", "timestamptz"].map(d),
      ...["boolean", "uuid", "json", "jsonb", "bytea"].map(o),
    ],
    structure: {
      ...kSqlForms,
      renameTable: "ALTER {kind} {table} RENAME TO {to}",
      renamesViews: true,
      changeType: "ALTER TABLE {table} ALTER COLUMN {column} TYPE {type}",
      identity: "GENERATED BY DEFAULT AS IDENTITY",
      idType: "integer",
    },
  },
  mysql: { ...kMysqlFamily, label: "MySQL" },
  mariadb: { ...kMysqlFamily, label: "MariaDB" },
  sqlserver: {
    ...kSql,
    label: "SQL Server",
    port: 1433,
    quote: ["[", "]"],
    textPrefix: "N",
    schemas: true,
    defaultSchema: "dbo",
    scriptTransaction: true,
    columnTypes: [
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
    ],
    structure: {
      ...kSqlForms,
      preview: "SELECT TOP {rows} * FROM {table}",
      renameTable: "EXEC sp_rename {tableText}, {toText}",
      renameColumn: "EXEC sp_rename {columnText}, {toText}, 'COLUMN'",
      changeType: "ALTER TABLE {table} ALTER COLUMN {column} {type} {nulls}",
      identity: "IDENTITY(1,1)",
    },
  },
  sqlite: {
    ...kSql,
    label: "SQLite",
    port: 0,
    file: true,
    needsUser: false,
    quote: ['"', '"'],
    schemas: false,
    defaultSchema: "main",
    scriptTransaction: true,
    columnTypes: [
      ...["INTEGER", "REAL", "NUMERIC"].map(n),
      t("TEXT"),
      len("VARCHAR", "255"),
      len("CHAR", "1"),
      ...["DATE", "DATETIME"].map(d),
      ...["BOOLEAN", "BLOB"].map(o),
    ],
    structure: {
      ...kSqlForms,
      changeType: null,
      identity: null,
      inlineAutoKey: "PRIMARY KEY AUTOINCREMENT",
      autoTypes: ["integer"],
      idType: "INTEGER",
      textType: "VARCHAR",
    },
  },
  mongodb: {
    label: "MongoDB",
    port: 27017,
    file: false,
    sql: false,
    needsUser: false,
    quote: ['"', '"'],
    textPrefix: "",
    schemas: false,
    defaultSchema: "main",
    decimalName: "decimal",
    lineComment: "//",
    scriptTransaction: false,
    structureCommits: false,
    columnTypes: kMysqlTypes,
    structure: {
      preview: "{table}.find({}).limit({rows})",
      renameTable: '{"renameCollection":{fromNs},"to":{toNs}}',
      renamesViews: false,
      renameColumn: null,
      drop: "{table}.drop()",
      changeType: null,
      createTable: '{"create":{name}}',
      identity: null,
      inlineAutoKey: null,
      autoTypes: [],
      idType: "int",
      textType: "varchar",
    },
  },
} as const satisfies Record<string, DbEngineInfo>;

export type DbEngine = keyof typeof kDbEngines;

/** The engines in the order the editor lists them. */
export const kDbEngineIds = Object.keys(kDbEngines) as DbEngine[];

export const isDbEngine = (v: unknown): v is DbEngine =>
  typeof v === "string" && Object.hasOwn(kDbEngines, v);

/** An engine's entry; PostgreSQL's for a name this version does not know. */
export const dbEngine = (engine: string): DbEngineInfo =>
  isDbEngine(engine) ? kDbEngines[engine] : kDbEngines.postgres;

/** `template` with each `{hole}` replaced once by its value (unknown holes stay). */
export function fillTemplate(template: Template, values: Record<string, string>): string {
  return template.replace(/\{([A-Za-z]+)\}/g, (hole, key: string) =>
    Object.hasOwn(values, key) ? (values[key] as string) : hole,
  );
}
