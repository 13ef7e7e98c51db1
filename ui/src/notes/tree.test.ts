import { describe, expect, it } from "vitest";
import { rowPlace } from "./dragGesture";
import { filterNotes, normalizeNotes } from "./tree";

const doc = normalizeNotes(
  {
    nodes: [
      {
        id: "root",
        kind: "page",
        title: "Infra",
        content: "",
        children: [
          { id: "nginx", kind: "page", title: "Web", content: "reiniciar o NGINX" },
          {
            id: "board",
            kind: "board",
            title: "Quadro",
            columns: [
              {
                id: "c",
                title: "Fila",
                cards: [{ id: "k", title: "x", description: "trocar certificado" }],
              },
            ],
          },
        ],
      },
      { id: "other", kind: "page", title: "Outra", content: "nada" },
    ],
  },
  0,
);

describe("searching the tree", () => {
  it.each([
    ["  NGINX ", ["root", "nginx"]],
    ["certificado", ["root", "board"]],
    ["fila", ["root", "board"]],
    ["infra", ["root"]],
    ["zzz", []],
  ])("%j shows the matches and their ancestors, expanded", (query, ids) => {
    const shown: string[] = [];
    const walk = (list: ReturnType<typeof filterNotes>) =>
      list.forEach((n) => {
        shown.push(n.id);
        expect(n.expanded).toBe(true);
        walk(n.children);
      });
    walk(filterNotes(doc.nodes, query));
    expect(shown).toEqual(ids);
  });
});

describe("drop position on a row", () => {
  it.each([
    [0, "before"],
    [33, "before"],
    [50, "inside"],
    [67, "after"],
    [99, "after"],
  ])("%d%% down the row is %s", (pct, place) => expect(rowPlace(pct, 0, 100)).toBe(place));
});
