import { beforeEach, describe, expect, it } from "vitest";
import type { DbEngine } from "../../connections/types";
import { useLanguageStore } from "../../i18n/languageStore";
import type { ColumnInfo, TableInfo } from "../../ipc/db";
import {
  type NewColumn,
  canAutoIncrement,
  canChangeType,
  canRename,
  changeTypeStatement,
  createTableStatement,
  defaultColumns,
  dropStatement,
  isIntegerType,
  matchType,
  newColumn,
  newTableProblem,
  previewStatement,
  renameColumnStatement,
  renameTableStatement,
  schemaChoices,
  typeText,
  withPrimaryKey,
  withType,
  findType,
} from "./structure";

const t = (schema: string, name: string, kind: TableInfo["kind"] = "table"): TableInfo => ({
  schema,
  name,
  kind,
});
const col = (name: string, dataType: string, nullable: boolean): ColumnInfo => ({
  name,
  dataType,
  nullable,
  key: "",
  fk: "",
});

describe("structure statements", () => {
  beforeEach(() => useLanguageStore.getState().setPref("pt"));

  it.each([
    ["postgres", t("public", 'my"table'), 'SELECT * FROM "public"."my""table" LIMIT 100'],
    ["sqlserver", t("dbo", "t"), "SELECT TOP 100 * FROM [dbo].[t]"],
    ["mysql", t("shop", "t"), "SELECT * FROM `t` LIMIT 100"],
    ["sqlite", t("main", "t"), 'SELECT * FROM "t" LIMIT 100'],
    ["mongodb", t("", "orders"), "db.orders.find({}).limit(100)"],
    ["mongodb", t("", "my-orders"), 'db.getCollection("my-orders").find({}).limit(100)'],
  ] as const)("%s previews %j as %s", (engine, table, sql) => {
    expect(previewStatement(engine, table)).toBe(sql);
  });

  it.each([
    ["sqlite", t("main", "a"), 'ALTER TABLE "a" RENAME TO "b"'],
    ["postgres", t("public", "a"), 'ALTER TABLE "public"."a" RENAME TO "b"'],
    ["postgres", t("public", "a", "view"), 'ALTER VIEW "public"."a" RENAME TO "b"'],
    ["sqlserver", t("dbo", "a"), "EXEC sp_rename N'[dbo].[a]', N'b'"],
    ["mysql", t("shop", "a"), "RENAME TABLE `a` TO `b`"],
    ["mariadb", t("shop", "a"), "RENAME TABLE `a` TO `b`"],
    ["mongodb", t("", "a"), '{"renameCollection":"loja.a","to":"loja.b"}'],
  ] as const)("%s renames %j: %s", (engine, table, sql) => {
    expect(renameTableStatement(engine, table, "b", "loja")).toBe(sql);
  });

  it("renames a collection with an empty database when none is current", () => {
    expect(JSON.parse(renameTableStatement("mongodb", t("", "a"), "b", null))).toEqual({
      renameCollection: ".a",
      to: ".b",
    });
  });

  it.each([
    ["mysql", false],
    ["mariadb", false],
    ["sqlserver", false],
    ["postgres", true],
  ] as const)("a view on %s can be renamed: %s", (engine, yes) => {
    expect(canRename(engine, t("s", "v", "view"))).toBe(yes);
    expect(canRename(engine, t("s", "v"))).toBe(true);
  });

  it.each([
    ["postgres", t("public", "v", "view"), 'DROP VIEW "public"."v"'],
    ["sqlserver", t("dbo", "t"), "DROP TABLE [dbo].[t]"],
    ["sqlite", t("main", "t"), 'DROP TABLE "t"'],
    ["mongodb", t("", "a-b"), 'db.getCollection("a-b").drop()'],
  ] as const)("%s drops %j: %s", (engine, table, sql) => {
    expect(dropStatement(engine, table)).toBe(sql);
  });

  it.each([
    ["sqlserver", "EXEC sp_rename N'[dbo].[t].[c]', N'd', 'COLUMN'"],
    ["sqlite", 'ALTER TABLE "t" RENAME COLUMN "c" TO "d"'],
    ["postgres", 'ALTER TABLE "dbo"."t" RENAME COLUMN "c" TO "d"'],
    ["mysql", "ALTER TABLE `t` RENAME COLUMN `c` TO `d`"],
  ] as const)("%s renames column c to d: %s", (engine, sql) => {
    expect(renameColumnStatement(engine, t("dbo", "t"), "c", "d")).toBe(sql);
  });

  it.each([
    ["postgres", true, 'ALTER TABLE "s"."t" ALTER COLUMN "c" TYPE bigint'],
    ["sqlserver", false, "ALTER TABLE [s].[t] ALTER COLUMN [c] bigint NOT NULL"],
    ["sqlserver", true, "ALTER TABLE [s].[t] ALTER COLUMN [c] bigint NULL"],
    ["mysql", false, "ALTER TABLE `t` MODIFY COLUMN `c` bigint NOT NULL"],
    ["mariadb", true, "ALTER TABLE `t` MODIFY COLUMN `c` bigint NULL"],
    ["sqlite", true, null],
  ] as const)("%s changes a type (nullable %s): %s", (engine, nullable, sql) => {
    expect(changeTypeStatement(engine, t("s", "t"), col("c", "int", nullable), "bigint")).toBe(sql);
  });

  it("offers a type change only where the engine has one, never on a view", () => {
    expect(canChangeType("sqlite", t("main", "t"))).toBe(false);
    expect(canChangeType("postgres", t("public", "v", "view"))).toBe(false);
    expect(canChangeType("mysql", t("shop", "t"))).toBe(true);
  });
});

describe("column types", () => {
  it.each([
    ["postgres", "character varying(80)", "varchar", "80"],
    ["postgres", "numeric", "numeric", ""],
    ["postgres", "timestamp with time zone", "timestamptz", ""],
    ["postgres", "double precision", "double precision", ""],
    ["mysql", "int(11) unsigned", "int", "11"],
    ["mysql", "INT(10) UNSIGNED ZEROFILL", "int", "10"],
    ["mysql", "numeric(12,4)", "decimal", "12,4"],
    ["sqlserver", "nvarchar(max)", "nvarchar(max)", ""],
    ["sqlserver", "decimal(10,2)", "decimal", "10,2"],
    ["sqlite", "varchar(20)", "VARCHAR", "20"],
    ["sqlite", "decimal", "NUMERIC", ""],
  ] as const)("%s reads %j as %s (%j)", (engine, current, name, param) => {
    expect(matchType(engine, current)).toEqual({ type: findType(engine, name), param });
  });

  it.each([
    ["postgres", "geometry(Point,4326)"],
    ["postgres", "integer[]"],
    ["mysql", "enum('a','b')"],
    ["postgres", "user-defined"],
  ] as const)("%s finds no entry for %j", (engine, current) => {
    expect(matchType(engine, current)).toBeNull();
  });

  it.each([
    ["varchar", "", "varchar(255)"],
    ["varchar", " 80 ", "varchar(80)"],
    ["numeric", "", "numeric(10,2)"],
    ["text", "12", "text"],
  ] as const)("postgres type text of %s with %j: %s", (name, param, text) => {
    expect(typeText(findType("postgres", name), param)).toBe(text);
  });

  it.each([
    ["sqlite", "INTEGER", true],
    ["sqlite", "int", false],
    ["postgres", "serial", true],
    ["postgres", "bigint", true],
    ["mysql", "int(11)", true],
    ["mysql", " TinyInt ", true],
    ["mysql", "decimal(10,2)", false],
    ["mongodb", "int", false],
  ] as const)("%s: %j is an integer type: %s", (engine, text, yes) => {
    expect(isIntegerType(engine, text)).toBe(yes);
  });
});

describe("a new table", () => {
  beforeEach(() => useLanguageStore.getState().setPref("pt"));

  it.each([
    [
      "sqlite",
      "main",
      'CREATE TABLE "orders" (\n  "id" INTEGER PRIMARY KEY AUTOINCREMENT,\n  "nome" VARCHAR(255) NOT NULL\n)',
    ],
    [
      "postgres",
      "public",
      'CREATE TABLE "public"."orders" (\n  "id" integer GENERATED BY DEFAULT AS IDENTITY NOT NULL,\n  "nome" varchar(255) NOT NULL,\n  PRIMARY KEY ("id")\n)',
    ],
    [
      "sqlserver",
      "dbo",
      "CREATE TABLE [dbo].[orders] (\n  [id] int IDENTITY(1,1) NOT NULL,\n  [nome] varchar(255) NOT NULL,\n  PRIMARY KEY ([id])\n)",
    ],
    [
      "mariadb",
      "shop",
      "CREATE TABLE `orders` (\n  `id` int AUTO_INCREMENT NOT NULL,\n  `nome` varchar(255) NOT NULL,\n  PRIMARY KEY (`id`)\n)",
    ],
    ["mongodb", "", '{"create":"orders"}'],
  ] as const)("%s with the default rows", (engine, schema, sql) => {
    expect(createTableStatement(engine, schema, " orders ", defaultColumns(engine))).toBe(sql);
  });

  const row = (patch: Partial<NewColumn>, engine: DbEngine = "sqlite"): NewColumn => ({
    ...newColumn(engine),
    ...patch,
  });

  it.each([
    [
      "two keys on sqlite: a table-level key, no AUTOINCREMENT",
      "sqlite",
      [
        row({
          name: "a",
          type: "INTEGER",
          param: "",
          primaryKey: true,
          nullable: false,
          autoIncrement: true,
        }),
        row({ name: "b", type: "TEXT", param: "", primaryKey: true, nullable: false }),
      ],
      'CREATE TABLE "t" (\n  "a" INTEGER NOT NULL,\n  "b" TEXT NOT NULL,\n  PRIMARY KEY ("a", "b")\n)',
    ],
    [
      "blank names ignored, defaults written as typed",
      "postgres",
      [
        row({ name: "  ", type: "text" }, "postgres"),
        row({ name: " estado ", default: " 'novo' " }, "postgres"),
        row({ name: "n", type: "integer", param: "", nullable: false, default: "0" }, "postgres"),
      ],
      'CREATE TABLE "public"."t" (\n  "estado" varchar(255) DEFAULT \'novo\',\n  "n" integer NOT NULL DEFAULT 0\n)',
    ],
    [
      "auto-increment of a non-integer key is left out",
      "mysql",
      [
        row(
          {
            name: "k",
            type: "varchar",
            param: "40",
            primaryKey: true,
            nullable: false,
            autoIncrement: true,
          },
          "mysql",
        ),
      ],
      "CREATE TABLE `t` (\n  `k` varchar(40) NOT NULL,\n  PRIMARY KEY (`k`)\n)",
    ],
  ] as const)("%s", (_name, engine, rows, sql) => {
    const schema = engine === "postgres" ? "public" : "main";
    expect(createTableStatement(engine, schema, "t", rows)).toBe(sql);
  });

  it.each([
    ["postgres", "", defaultColumns("postgres"), "Dê um nome à tabela."],
    ["mongodb", " ", [], "Dê um nome à coleção."],
    ["mongodb", "c", [], null],
    ["postgres", "t", [row({ name: " " }, "postgres")], "Adicione pelo menos uma coluna com nome."],
    [
      "postgres",
      "t",
      [row({ name: "Nome" }, "postgres"), row({ name: " nome " }, "postgres")],
      "Há colunas com o mesmo nome.",
    ],
    ["postgres", "t", defaultColumns("postgres"), null],
  ] as const)("%s table %j: %s", (engine, name, rows, problem) => {
    expect(newTableProblem(engine, name, rows)).toBe(problem);
  });

  it("keeps the row rules: a key is not nullable, auto needs a key of an integer type", () => {
    let r = row({ name: "x", type: "INTEGER", param: "" });
    expect(canAutoIncrement("sqlite", r)).toBe(false);
    r = withPrimaryKey(r, true);
    expect(r.nullable).toBe(false);
    expect(canAutoIncrement("sqlite", r)).toBe(true);
    r = { ...r, autoIncrement: true };
    expect(withType("sqlite", r, "TEXT")).toMatchObject({ autoIncrement: false, param: "" });
    expect(withType("sqlite", r, "VARCHAR")).toMatchObject({ param: "255", autoIncrement: false });
    expect(withPrimaryKey(r, false)).toMatchObject({ primaryKey: false, autoIncrement: false });
  });

  it("lists the default schema first, then the tables' schemas once each", () => {
    const tables = [t("vendas", "a"), t("public", "b"), t("vendas", "c")];
    expect(schemaChoices("postgres", tables)).toEqual(["public", "vendas"]);
    expect(schemaChoices("sqlserver", [])).toEqual(["dbo"]);
  });
});
