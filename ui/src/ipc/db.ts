// The database commands: open, test, switch database, close and cancel a session, and run
// one statement on it.
import type { DbPart, Jump, Secret } from "../connections/types";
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
