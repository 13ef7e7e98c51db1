// What the query editor completes besides keywords: the tables the schema panel listed and
// the columns of those it has opened, grouped by schema where the engine has schemas.
import type { SQLNamespace } from "@codemirror/lang-sql";
import { type DbEngine, dbEngine } from "../../connections/dbEngines";
import type { ColumnInfo, TableInfo } from "../../ipc/db";
import { tableKey } from "./schemaTree";

// Completion stays quick on a huge catalogue: the first tables only.
export const kCompletedTables = 5000;

export interface CompletionSchema {
  schema: SQLNamespace;
  defaultSchema: string | undefined;
}

export function completionSchema(
  engine: DbEngine,
  tables: readonly TableInfo[],
  columns: Readonly<Record<string, ColumnInfo[] | "loading">>,
): CompletionSchema {
  const e = dbEngine(engine);
  const columnsOf = (t: TableInfo) => {
    const list = columns[tableKey(t)];
    return Array.isArray(list) ? list.map((c) => c.name) : [];
  };
  // No prototype: a table called "__proto__" is one more name.
  const root: Record<string, Record<string, string[]> | string[]> = Object.create(null);
  for (const t of tables.slice(0, kCompletedTables)) {
    if (e.schemas) {
      const group = (root[t.schema] ??= Object.create(null)) as Record<string, string[]>;
      group[t.name] = columnsOf(t);
    } else root[t.name] = columnsOf(t);
  }
  return { schema: root, defaultSchema: e.schemas ? e.defaultSchema : undefined };
}
