import { describe, expect, it } from "vitest";
import type { ItemSummary } from "../ipc/vaultItems";
import { summary } from "./testing/fakeVault";
import {
  type VaultNode,
  buildVaultTree,
  dropAllowed,
  droppedFolderPath,
  itemPasses,
  openableUrl,
  spacedCode,
  subtreeCount,
  visibleTree,
} from "./tree";

const item = (id: string, over: Partial<ItemSummary> = {}) => summary({ id, title: id, ...over });

/** The tree as nested text: folders as "name/", items by title. */
function shape(node: VaultNode): unknown[] {
  return [
    ...node.folders.map((f) => ({ [`${f.name}/`]: shape(f) })),
    ...node.items.map((i) => i.title),
  ];
}

const noFilter = { search: "", onlyTotp: false, onlyFavorites: false };

describe("buildVaultTree", () => {
  it("makes parents on the way and puts items in their folders", () => {
    const tree = buildVaultTree(["A/B"], [item("c1", { folder: "A/C" }), item("r1")], "pt");
    expect(shape(tree)).toEqual([{ "A/": [{ "B/": [] }, { "C/": ["c1"] }] }, "r1"]);
    expect(tree.folders[0]!.folders.map((f) => f.path)).toEqual(["A/B", "A/C"]);
    expect(subtreeCount(tree.folders[0]!)).toBe(1);
    expect(subtreeCount(tree)).toBe(2);
  });

  it("sorts folders by name and items favourites first, by the interface collation", () => {
    const tree = buildVaultTree(
      ["zeta", "Ásia", "alfa"],
      [
        item("b", { title: "banco" }),
        item("e", { title: "Érica" }),
        item("a", { title: "amigo" }),
        item("z", { title: "zebra", favorite: true }),
      ],
      "pt",
    );
    expect(tree.folders.map((f) => f.name)).toEqual(["alfa", "Ásia", "zeta"]);
    expect(tree.items.map((i) => i.title)).toEqual(["zebra", "amigo", "banco", "Érica"]);
  });
});

describe("filters", () => {
  const items = [
    item("acme-login", { title: "Painel", folder: "Clientes/Acme", username: "ana" }),
    item("router", { title: "Roteador", url: "https://10.0.0.1", hasTotp: true }),
    item("fav", { title: "Banco", favorite: true, hasNotes: true }),
  ];

  it.each([
    ["a folder name", { search: " ACME " }, ["acme-login"]],
    ["a user name", { search: "ana" }, ["acme-login"]],
    ["an address", { search: "10.0.0" }, ["router"]],
    ["no notes search", { search: "segredo" }, []],
    ["authenticators", { onlyTotp: true }, ["router"]],
    ["favourites", { onlyFavorites: true }, ["fav"]],
    ["both toggles", { onlyTotp: true, onlyFavorites: true }, []],
  ] as const)("finds by %s", (_name, over, ids) => {
    const f = { ...noFilter, ...over };
    expect(items.filter((i) => itemPasses(i, f)).map((i) => i.id)).toEqual(ids);
  });

  it("drops folders without matches while filtering", () => {
    const folders = ["Clientes", "Clientes/Acme", "Vazia"];
    expect(shape(visibleTree(folders, items, noFilter, "pt"))).toEqual([
      { "Clientes/": [{ "Acme/": ["Painel"] }] },
      { "Vazia/": [] },
      "Banco",
      "Roteador",
    ]);
    expect(shape(visibleTree(folders, items, { ...noFilter, search: "acme" }, "pt"))).toEqual([
      { "Clientes/": [{ "Acme/": ["Painel"] }] },
    ]);
  });
});

describe("drop rules", () => {
  it.each([
    ["an item onto its own folder", { kind: "item", id: "i", folder: "A" }, "A", false],
    ["an item at the root onto the root", { kind: "item", id: "i", folder: "" }, "", false],
    ["an item onto another folder", { kind: "item", id: "i", folder: "A" }, "B", true],
    ["a folder onto itself", { kind: "folder", path: "A" }, "A", false],
    ["a folder onto its subfolder", { kind: "folder", path: "A" }, "A/B/C", false],
    ["a folder onto its parent", { kind: "folder", path: "A/B" }, "A", false],
    ["a top folder onto the root", { kind: "folder", path: "A" }, "", false],
    ["a folder onto a name that only starts alike", { kind: "folder", path: "A" }, "AB", true],
    ["a subfolder onto the root", { kind: "folder", path: "A/B" }, "", true],
  ] as const)("%s", (_name, payload, target, allowed) => {
    expect(dropAllowed(payload, target)).toBe(allowed);
  });

  it("renames a dropped folder to the target and its own name", () => {
    expect(droppedFolderPath("A/B", "")).toBe("B");
    expect(droppedFolderPath("A/B", "C/D")).toBe("C/D/B");
  });
});

describe("small display rules", () => {
  it("splits codes in the middle", () => {
    expect(["123456", "1234567", "12345678"].map(spacedCode)).toEqual([
      "123 456",
      "123 4567",
      "1234 5678",
    ]);
  });

  it("opens addresses with a scheme as they are and the rest over https", () => {
    expect(openableUrl("ssh://host")).toBe("ssh://host");
    expect(openableUrl("example.com/x")).toBe("https://example.com/x");
    expect(openableUrl("1http://x")).toBe("https://1http://x");
  });
});
