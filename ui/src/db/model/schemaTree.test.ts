import { beforeEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "../../i18n/languageStore";
import type { ColumnInfo, TableInfo } from "../../ipc/db";
import {
  columnTooltip,
  columnTypeLabel,
  databaseChoices,
  filterTables,
  groupBySchema,
} from "./schemaTree";

const t = (schema: string, name: string): TableInfo => ({ schema, name, kind: "table" });
const tables = [
  t("public", "Clientes"),
  t("vendas", "pedidos"),
  t("public", "itens"),
  t("vendas", "notas"),
];

describe("the table tree", () => {
  beforeEach(() => useLanguageStore.getState().setPref("pt"));

  it.each([
    ["", ["Clientes", "pedidos", "itens", "notas"]],
    ["  CLI ", ["Clientes"]],
    ["vend", ["pedidos", "notas"]],
    ["s", ["Clientes", "pedidos", "itens", "notas"]],
    ["zzz", []],
  ])("filter %j keeps %j", (filter, names) => {
    expect(filterTables(tables, filter).map((x) => x.name)).toEqual(names);
  });

  it("groups by schema in order of first appearance", () => {
    expect(groupBySchema(tables).map((g) => [g.schema, g.tables.map((x) => x.name)])).toEqual([
      ["public", ["Clientes", "itens"]],
      ["vendas", ["pedidos", "notas"]],
    ]);
  });

  const c = (patch: Partial<ColumnInfo>): ColumnInfo => ({
    name: "c",
    dataType: "integer",
    nullable: true,
    key: "",
    fk: "",
    ...patch,
  });
  it.each([
    [c({}), "integer", "integer"],
    [c({ nullable: false, key: "PRI" }), "integer", "integer NOT NULL · chave primária"],
    [
      c({ key: "PRI", fk: "clientes.id", nullable: false }),
      "integer → clientes.id",
      "integer NOT NULL · chave primária · chave estrangeira → clientes.id",
    ],
    [c({ key: "MUL" }), "integer", "integer"],
  ])("column %j reads %j with tooltip %j", (col, label, tooltip) => {
    expect(columnTypeLabel(col)).toBe(label);
    expect(columnTooltip(col)).toBe(tooltip);
  });

  it.each([
    [["a", "b"], "b", ["a", "b"]],
    [["a", "b"], "x", ["x", "a", "b"]],
    [["a", "b"], null, ["a", "b"]],
  ] as const)("databases %j with %j current offer %j", (list, current, choices) => {
    expect(databaseChoices(list, current)).toEqual(choices);
  });
});
