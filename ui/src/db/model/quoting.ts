// Names written into generated statements: identifiers quoted per engine, so any table or
// column name, however hostile, stays one identifier; and MongoDB collection references.
import { type DbEngine, dbEngine } from "../../connections/dbEngines";

/** One identifier quoted for `engine`: its own closing quote inside is doubled. */
export function quoteIdent(engine: DbEngine, name: string): string {
  const [open, close] = dbEngine(engine).quote;
  return `${open}${name.replaceAll(close, close + close)}${close}`;
}

/** A text literal for `engine`: each single quote doubled (N'…' on SQL Server). */
export const textLiteral = (engine: DbEngine, text: string) =>
  `${dbEngine(engine).textPrefix}'${text.replaceAll("'", "''")}'`;

/** A SQL Server text literal: N'…' with each single quote doubled. */
export const sqlServerText = (text: string) => textLiteral("sqlserver", text);

const kPlainCollection = /^[A-Za-z_][A-Za-z0-9_]*$/;

/** db.name for a plain name, else db.getCollection("…") with the name as a JSON string. */
export function collectionRef(name: string): string {
  return kPlainCollection.test(name) ? `db.${name}` : `db.getCollection(${JSON.stringify(name)})`;
}

/** A table as statements name it: schema-qualified where the engine has schemas. */
export function qualifiedName(engine: DbEngine, schema: string, name: string): string {
  const e = dbEngine(engine);
  if (!e.sql) return collectionRef(name);
  if (e.schemas) return `${quoteIdent(engine, schema)}.${quoteIdent(engine, name)}`;
  return quoteIdent(engine, name);
}
