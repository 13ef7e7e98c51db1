// Names written into generated statements: identifiers quoted per engine, so any table or
// column name, however hostile, stays one identifier; and MongoDB collection references.
import type { DbEngine } from "../../connections/types";

/** One identifier quoted for `engine`: its own closing quote inside is doubled. */
export function quoteIdent(engine: DbEngine, name: string): string {
  switch (engine) {
    case "sqlserver":
      return `[${name.replaceAll("]", "]]")}]`;
    case "mysql":
    case "mariadb":
      return `\`${name.replaceAll("`", "``")}\``;
    default:
      return `"${name.replaceAll('"', '""')}"`;
  }
}

/** A SQL Server text literal: N'…' with each single quote doubled. */
export const sqlServerText = (text: string) => `N'${text.replaceAll("'", "''")}'`;

const kPlainCollection = /^[A-Za-z_][A-Za-z0-9_]*$/;

/** db.name for a plain name, else db.getCollection("…") with the name as a JSON string. */
export function collectionRef(name: string): string {
  return kPlainCollection.test(name) ? `db.${name}` : `db.getCollection(${JSON.stringify(name)})`;
}

/** A table as statements name it: schema-qualified on postgres and sqlserver. */
export function qualifiedName(engine: DbEngine, schema: string, name: string): string {
  if (engine === "mongodb") return collectionRef(name);
  if (engine === "postgres" || engine === "sqlserver")
    return `${quoteIdent(engine, schema)}.${quoteIdent(engine, name)}`;
  return quoteIdent(engine, name);
}
