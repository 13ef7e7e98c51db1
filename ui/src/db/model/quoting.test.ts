import { describe, expect, it } from "vitest";
import type { DbEngine } from "../../connections/types";
import type { ColumnInfo, TableInfo } from "../../ipc/db";
import { collectionRef, qualifiedName, quoteIdent, sqlServerText } from "./quoting";
import {
  changeTypeStatement,
  createTableStatement,
  defaultColumns,
  dropStatement,
  previewStatement,
  renameColumnStatement,
  renameTableStatement,
} from "./structure";

/**
 * Reads a statement the way `engine`'s server does, as far as quoting goes: what stands
 * outside quotes, the identifiers and the string literals, each decoded.
 */
function readSql(engine: DbEngine, sql: string) {
  const idents: string[] = [];
  const strings: string[] = [];
  let outside = "";
  const closers: Record<string, string> =
    engine === "sqlserver"
      ? { "[": "]", '"': '"', "'": "'" }
      : engine === "mysql" || engine === "mariadb"
        ? { "`": "`", "'": "'", '"': '"' }
        : { '"': '"', "'": "'" };
  const isString = (open: string) =>
    open === "'" || (open === '"' && (engine === "mysql" || engine === "mariadb"));
  let i = 0;
  while (i < sql.length) {
    const c = sql[i] as string;
    const close = closers[c];
    if (!close) {
      outside += c;
      i += 1;
      continue;
    }
    let value = "";
    let j = i + 1;
    for (;;) {
      if (j >= sql.length) throw new Error(`unterminated ${c} in ${sql}`);
      const d = sql[j] as string;
      if (d === "\\" && isString(c) && (engine === "mysql" || engine === "mariadb")) {
        value += sql[j + 1];
        j += 2;
        continue;
      }
      if (d === close) {
        if (sql[j + 1] === close) {
          value += close;
          j += 2;
          continue;
        }
        break;
      }
      value += d;
      j += 1;
    }
    (isString(c) ? strings : idents).push(value);
    outside += isString(c) ? " 'S' " : " I ";
    i = j + 1;
  }
  return { outside, idents, strings };
}

const kHostile = ['x"; DROP TABLE y; --', "a'b\"c]d`e\\f; /* --", "tab\tle ]]"];
const kSqlEngines: DbEngine[] = ["postgres", "sqlite", "sqlserver", "mysql", "mariadb"];

const table = (name: string, kind: TableInfo["kind"] = "table"): TableInfo => ({
  schema: "dbo",
  name,
  kind,
});
const column = (name: string): ColumnInfo => ({
  name,
  dataType: "int",
  nullable: false,
  key: "",
  fk: "",
});

describe("identifiers in generated statements", () => {
  it.each(kSqlEngines.flatMap((e) => kHostile.map((n) => [e, n] as const)))(
    "%s: %j stays one identifier",
    (engine, name) => {
      const t = table(name);
      const statements = [
        previewStatement(engine, t),
        dropStatement(engine, t),
        dropStatement(engine, table(name, "view")),
        createTableStatement(engine, name, name, [
          ...defaultColumns(engine),
          { ...defaultColumns(engine)[1]!, name },
        ]),
      ];
      // SQL Server renames through sp_rename's text literals: checked below.
      if (engine !== "sqlserver")
        statements.push(
          renameTableStatement(engine, t, name, "shop"),
          renameColumnStatement(engine, t, name, name),
        );
      const change = changeTypeStatement(engine, t, column(name), "bigint");
      if (change) statements.push(change);
      for (const sql of statements) {
        const read = readSql(engine, sql);
        // Nothing a name holds reaches the text outside quotes: no second statement, no comment.
        expect(read.outside, sql).not.toMatch(/;|--|\/\*|DROP TABLE y/);
        expect(read.idents, sql).toContain(name);
      }
    },
  );

  it.each(kHostile)("sqlserver: sp_rename gets %j back from its literals", (name) => {
    const t = table(name);
    for (const sql of [
      renameTableStatement("sqlserver", t, name, null),
      renameColumnStatement("sqlserver", t, name, name),
    ]) {
      const read = readSql("sqlserver", sql);
      expect(read.outside, sql).not.toMatch(/;|--|\/\*/);
      expect(read.strings[0]?.startsWith(`${quoteIdent("sqlserver", "dbo")}.`)).toBe(true);
      expect(read.strings[0]).toContain(quoteIdent("sqlserver", name));
      expect(read.strings[1]).toBe(name);
    }
  });

  it.each([
    ["postgres", 'my"table', '"my""table"'],
    ["sqlite", 'x"; DROP TABLE y; --', '"x""; DROP TABLE y; --"'],
    ["sqlserver", "a]b", "[a]]b]"],
    ["mysql", "a`b", "`a``b`"],
    ["mariadb", "plain", "`plain`"],
  ] as const)("%s quotes %j as %s", (engine, name, quoted) => {
    expect(quoteIdent(engine, name)).toBe(quoted);
  });

  it.each([
    ["postgres", "public", "t", '"public"."t"'],
    ["sqlserver", "dbo", "t", "[dbo].[t]"],
    ["mysql", "shop", "t", "`t`"],
    ["sqlite", "main", "t", '"t"'],
    ["mongodb", "", "orders", "db.orders"],
    ["mongodb", "", "my-orders", 'db.getCollection("my-orders")'],
    [
      "mongodb",
      "",
      'a"); db.dropDatabase(); ("',
      'db.getCollection("a\\"); db.dropDatabase(); (\\"")',
    ],
  ] as const)("%s names %s.%s as %s", (engine, schema, name, expected) => {
    expect(qualifiedName(engine, schema, name)).toBe(expected);
  });

  it("keeps a MongoDB name a JSON string and a SQL Server text one literal", () => {
    const name = 'a"); db.dropDatabase(); ("';
    const inner = /^db\.getCollection\((.*)\)$/.exec(collectionRef(name))?.[1] ?? "";
    expect(JSON.parse(inner)).toBe(name);
    expect(sqlServerText("O'Brien")).toBe("N'O''Brien'");
  });
});
