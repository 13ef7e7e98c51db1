import { describe, expect, it } from "vitest";
import type { ItemSummary } from "../ipc/vaultItems";
import { summary } from "./testing/fakeVault";
import { type VaultFilter, buildVaultTree, itemPasses } from "./tree";
import { vaultRows } from "./vaultRows";

const item = (id: string, over: Partial<ItemSummary> = {}) => summary({ id, title: id, ...over });

const items = [
  item("painel", { title: "Painel", folder: "Clientes/Acme", username: "ana" }),
  item("portal", { title: "Portal", folder: "Clientes/Acme" }),
  item("beta", { title: "Beta", folder: "Clientes/Beta", hasTotp: true }),
  item("roteador", { title: "Roteador", url: "https://10.0.0.1", hasTotp: true }),
  item("banco", { title: "Banco", favorite: true }),
];
const folders = ["Clientes", "Clientes/Acme", "Clientes/Beta", "Vazia"];
const noFilter: VaultFilter = { search: "", onlyTotp: false, onlyFavorites: false };

/** Each row as "depth:name" — folders with a trailing "/" and, when shown, their count. */
function shape(over: Partial<VaultFilter>, collapsed: string[] = []): string[] {
  const tree = buildVaultTree(folders, items, "pt");
  return vaultRows(tree, { ...noFilter, ...over }, new Set(collapsed)).map((r) =>
    r.kind === "folder"
      ? `${r.depth}:${r.node.name}/${r.open ? "" : "+"}${r.count || ""}`
      : `${r.depth}:${r.item.title}`,
  );
}

describe("vaultRows", () => {
  it.each([
    [
      "every folder open",
      {},
      [],
      [
        "0:Clientes/3",
        "1:Acme/2",
        "2:Painel",
        "2:Portal",
        "1:Beta/1",
        "2:Beta",
        "0:Vazia/",
        "0:Banco",
        "0:Roteador",
      ],
    ],
    [
      "a closed folder hides all below it, keeping its count",
      {},
      ["Clientes/Acme"],
      ["0:Clientes/3", "1:Acme/+2", "1:Beta/1", "2:Beta", "0:Vazia/", "0:Banco", "0:Roteador"],
    ],
    [
      "a closed parent hides its open children",
      {},
      ["Clientes"],
      ["0:Clientes/+3", "0:Vazia/", "0:Banco", "0:Roteador"],
    ],
    [
      "the search opens closed folders and keeps only those above a match",
      { search: " ACME " },
      ["Clientes", "Clientes/Acme"],
      ["0:Clientes/2", "1:Acme/2", "2:Painel", "2:Portal"],
    ],
    ["a user name found", { search: "ana" }, [], ["0:Clientes/1", "1:Acme/1", "2:Painel"]],
    ["an address found at the root", { search: "10.0.0" }, [], ["0:Roteador"]],
    [
      "authenticators only",
      { onlyTotp: true },
      [],
      ["0:Clientes/1", "1:Beta/1", "2:Beta", "0:Roteador"],
    ],
    ["favourites only", { onlyFavorites: true }, ["Clientes"], ["0:Banco"]],
    ["nothing found", { search: "nada disso" }, [], []],
  ] as const)("%s", (_name, over, collapsed, rows) => {
    expect(shape(over, [...collapsed])).toEqual(rows);
  });

  it("lists what the filter passes, in the order of the tree", () => {
    const many = Array.from({ length: 300 }, (_, i) =>
      item(`i${i}`, { title: `Item ${i % 7} ${i}`, folder: i % 3 ? `F${i % 5}` : undefined }),
    );
    const filter = { ...noFilter, search: "item 3" };
    const tree = buildVaultTree([], many, "pt");
    const listed = vaultRows(tree, filter, new Set(["F1"]))
      .filter((r) => r.kind === "item")
      .map((r) => (r.kind === "item" ? r.item.id : ""));
    expect(new Set(listed)).toEqual(
      new Set(many.filter((i) => itemPasses(i, filter)).map((i) => i.id)),
    );
    // Each folder's rows straight below it: no item appears under another folder's row.
    const rows = vaultRows(tree, filter, new Set());
    let folder = "";
    for (const r of rows) {
      if (r.kind === "folder") folder = r.node.path;
      else expect(r.item.folder ?? "").toBe(r.depth === 0 ? "" : folder);
    }
  });
});
