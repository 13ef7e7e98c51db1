// The database commands: open, test, switch database, close and cancel a session, run one
// statement on it, list its databases, tables and columns, export a result and run a script.
import type { DbPart, Jump, Secret } from "../connections/types";
import type { Channel } from "./channel";
import { invoke } from "./invoke";

export interface DbOpenArgs {
  sessionId: string;
  connectionId: string;
  db: DbPart;
  secret: Secret | null;
  jump: Jump | null;
}

/** The answer of opening, testing and switching: the server's version and current database. */
export interface DatabaseInfo {
  version: string;
  database: string | null;
}

export interface QueryColumn {
  name: string;
  dataType: string;
}

export interface QueryResult {
  columns: QueryColumn[];
  /** Cells in column order; null is SQL NULL. */
  rows: Array<Array<string | null>>;
  truncated: boolean;
  /** Rows changed; null whenever a result set with columns came back. */
  affected: number | null;
  elapsedMs: number;
}

export const dbOpen = (args: DbOpenArgs) => invoke<DatabaseInfo>("db_open", { args });
export const dbTest = (args: DbOpenArgs) => invoke<DatabaseInfo>("db_test", { args });
export const dbUse = (sessionId: string, database: string) =>
  invoke<DatabaseInfo>("db_use", { sessionId, database });
export const dbClose = (sessionId: string) => invoke<null>("db_close", { sessionId });
export const dbCancel = (sessionId: string) => invoke<null>("db_cancel", { sessionId });
export const dbQuery = (sessionId: string, sql: string, limit: number) =>
  invoke<QueryResult>("db_query", { sessionId, sql, limit });

// ---- schema, export and scripts ----------------------------------------------------------

/** One table, view or collection of the current database. */
export interface TableInfo {
  schema: string;
  name: string;
  kind: "table" | "view";
}

export interface ColumnInfo {
  name: string;
  dataType: string;
  nullable: boolean;
  /** "PRI" for a primary-key column (MySQL also gives "UNI", "MUL"); empty otherwise. */
  key: string;
  /** The referenced "table.column" of a foreign key; empty otherwise. */
  fk: string;
}

export type ExportFormat = "csv" | "csvsemicolon" | "tsv" | "json" | "xlsx";

/** One statement of a script just run. */
export interface ScriptProgress {
  done: number;
  total: number;
  failed: number;
  current: string;
}

export interface ScriptError {
  index: number;
  line: number;
  statement: string;
  message: string;
}

export interface ScriptResult {
  total: number;
  executed: number;
  failed: number;
  skipped: number;
  affected: number;
  errors: ScriptError[];
  elapsedMs: number;
  stopped: boolean;
  cancelled: boolean;
  rolledBack: boolean;
}

export const dbDatabases = (sessionId: string) => invoke<string[]>("db_databases", { sessionId });
export const dbTables = (sessionId: string) => invoke<TableInfo[]>("db_tables", { sessionId });
export const dbColumns = (sessionId: string, schema: string, table: string) =>
  invoke<ColumnInfo[]>("db_columns", { sessionId, schema, table });
/** Rows written so far, sent while an export runs. */
export interface ExportProgress {
  rows: number;
}

export const dbExport = (
  sessionId: string,
  sql: string,
  path: string,
  format: ExportFormat,
  onProgress: Channel<ExportProgress>,
) => invoke<number>("db_export", { sessionId, sql, path, format, onProgress });
export const dbRunScript = (
  sessionId: string,
  path: string,
  stopOnError: boolean,
  transaction: boolean,
  onProgress: Channel<ScriptProgress>,
) =>
  invoke<ScriptResult>("db_run_script", { sessionId, path, stopOnError, transaction, onProgress });
