// The schema panel's table tree: the filter, the grouping by schema, and how a column reads.
import { type DbEngine, dbEngine } from "../../connections/dbEngines";
import { translateUi } from "../../i18n/translate";
import type { ColumnInfo, TableInfo } from "../../ipc/db";

/** The key of a table in the expanded set and the column cache. */
export const tableKey = (t: { schema: string; name: string }) => `${t.schema}.${t.name}`;

/** The tables whose name or schema holds the trimmed filter, ignoring case. */
export function filterTables(tables: readonly TableInfo[], filter: string): TableInfo[] {
  const f = filter.trim().toLowerCase();
  if (f === "") return [...tables];
  return tables.filter(
    (t) => t.name.toLowerCase().includes(f) || t.schema.toLowerCase().includes(f),
  );
}

export interface SchemaGroup {
  schema: string;
  tables: TableInfo[];
}

/** Tables by schema, schemas in order of first appearance. */
export function groupBySchema(tables: readonly TableInfo[]): SchemaGroup[] {
  const groups = new Map<string, TableInfo[]>();
  for (const t of tables) {
    const list = groups.get(t.schema);
    if (list) list.push(t);
    else groups.set(t.schema, [t]);
  }
  return [...groups].map(([schema, list]) => ({ schema, tables: list }));
}

/** Schema headings are shown where schemas matter to names. */
export const showsSchemas = (engine: DbEngine) => dbEngine(engine).schemas;

export const isPrimaryKey = (c: ColumnInfo) => c.key === "PRI";

/** The type as the row shows it, with the referenced column of a foreign key. */
export const columnTypeLabel = (c: ColumnInfo) => (c.fk ? `${c.dataType} → ${c.fk}` : c.dataType);

export function columnTooltip(c: ColumnInfo): string {
  let text = c.dataType;
  if (!c.nullable) text += " NOT NULL";
  if (isPrimaryKey(c)) text += ` · ${translateUi("chave primária")}`;
  if (c.fk) text += ` · ${translateUi("chave estrangeira")} → ${c.fk}`;
  return text;
}

/** The database selector's entries: the current database first when the list lacks it. */
export function databaseChoices(databases: readonly string[], current: string | null): string[] {
  if (current !== null && current !== "" && !databases.includes(current))
    return [current, ...databases];
  return [...databases];
}
