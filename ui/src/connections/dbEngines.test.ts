import { describe, expect, it } from "vitest";
import { fillTemplate, kDbEngineIds, kDbEngines } from "./dbEngines";

// The holes the structure statements fill; a template naming another one is a typo.
const kHoles = new Set([
  "table",
  "kind",
  "to",
  "from",
  "column",
  "type",
  "nulls",
  "rows",
  "columns",
  "tableText",
  "columnText",
  "toText",
  "fromNs",
  "toNs",
  "name",
]);

describe("the engine table", () => {
  it("fills each hole once, leaving holes inside the values alone", () => {
    expect(fillTemplate("RENAME {table} TO {to}", { table: "`{to}`", to: "`b`" })).toBe(
      "RENAME `{to}` TO `b`",
    );
    expect(fillTemplate('{"create":{name}}', { name: '"x"' })).toBe('{"create":"x"}');
  });

  it("names only known holes in every engine's statements", () => {
    for (const id of kDbEngineIds) {
      const s = kDbEngines[id].structure;
      for (const template of [
        s.preview,
        s.renameTable,
        s.renameColumn,
        s.drop,
        s.changeType,
        s.createTable,
      ]) {
        for (const m of (template ?? "").matchAll(/\{([A-Za-z]+)\}/g))
          expect(kHoles.has(m[1] as string), `${id}: {${m[1]}}`).toBe(true);
      }
    }
  });

  it("offers on each engine the types its new tables start with", () => {
    for (const id of kDbEngineIds) {
      const e = kDbEngines[id];
      if (!e.sql) continue;
      const names = e.columnTypes.map((c) => c.name);
      expect(names, id).toContain(e.structure.idType);
      expect(names, id).toContain(e.structure.textType);
    }
  });
});
