// A small in-memory stand-in for the back end's item and folder commands, on the fake
// bridge, for tests of the vault view. It keeps the answers' shapes, not every rule.
import type { PatchField } from "../../ipc/commands";
import type { FakeBridge } from "../../ipc/fakeBridge";
import type { ItemSummary, ItemTotpCode, VaultItemInput } from "../../ipc/vaultItems";

export interface FakeItem extends ItemSummary {
  password?: string;
  notes?: string;
  totp?: string;
}

export function summary(over: Partial<FakeItem> & { id: string; title: string }): FakeItem {
  return {
    kind: "login",
    username: null,
    url: null,
    folder: null,
    favorite: false,
    hasPassword: false,
    hasNotes: false,
    hasTotp: false,
    history: [],
    created: 1_700_000_000,
    updated: 1_700_000_000,
    ...over,
  };
}

const apply = (value: string | undefined, patch: PatchField) =>
  patch.op === "keep" ? value : patch.op === "clear" ? undefined : patch.value;

export interface FakeVault {
  items: FakeItem[];
  folders: string[];
  saves: VaultItemInput[];
  codes: ItemTotpCode[];
  /** Commands that answer with this error text instead. */
  failing: Map<string, string>;
}

export function installFakeVault(fake: FakeBridge, items: FakeItem[] = [], folders: string[] = []) {
  const state: FakeVault = { items, folders, saves: [], codes: [], failing: new Map() };
  let next = 1;
  const on = (cmd: string, handler: (args: Record<string, unknown>) => unknown) =>
    fake.handle(cmd, (args) => {
      const error = state.failing.get(cmd);
      if (error !== undefined) throw error;
      return handler(args);
    });
  const strip = ({ password: _p, notes: _n, totp: _t, ...rest }: FakeItem): ItemSummary => rest;

  on("vault_items_list", () =>
    state.items.map((i) => ({
      ...strip(i),
      hasPassword: i.password !== undefined || i.hasPassword,
      hasNotes: i.notes !== undefined || i.hasNotes,
      hasTotp: i.totp !== undefined || i.hasTotp,
    })),
  );
  on("vault_folders_list", () => {
    const all = new Set<string>();
    for (const path of [...state.folders, ...state.items.map((i) => i.folder ?? "")]) {
      const parts = path.split("/").filter(Boolean);
      parts.forEach((_, n) => all.add(parts.slice(0, n + 1).join("/")));
    }
    return [...all].sort();
  });
  on("vault_item_save", (args) => {
    const input = args.item as VaultItemInput;
    state.saves.push(input);
    if (!input.title.trim()) throw "dê um título ao item";
    let item = state.items.find((i) => i.id === input.id);
    if (!item) {
      item = summary({ id: `new-${next++}`, title: "" });
      state.items.push(item);
    }
    const before = item.password;
    Object.assign(item, {
      kind: input.kind === "note" ? "note" : "login",
      title: input.title.trim(),
      username: input.username?.trim() || null,
      url: input.url?.trim() || null,
      folder: input.folder?.trim() || null,
      favorite: input.favorite,
      password: apply(item.password, input.password),
      notes: apply(item.notes, input.notes),
      totp: apply(item.totp, input.totp),
    });
    item.hasPassword = item.password !== undefined;
    item.hasNotes = item.notes !== undefined;
    item.hasTotp = item.totp !== undefined;
    if (before !== undefined && before !== item.password) item.history = [2, ...item.history];
    return item.id;
  });
  on("vault_item_delete", (args) => {
    const ids = args.ids as string[];
    state.items = state.items.filter((i) => !ids.includes(i.id));
    return null;
  });
  on("vault_item_reveal", (args) => {
    const item = state.items.find((i) => i.id === args.id);
    if (!item) throw "item do cofre não encontrado";
    const field = args.field as "password" | "notes" | "username";
    return item[field] ?? null;
  });
  on("vault_item_copy", () => null);
  on("vault_folder_create", (args) => {
    state.folders.push(args.path as string);
    return args.path;
  });
  on("vault_folder_rename", (args) => args.to);
  on("vault_folder_delete", () => null);
  on("vault_totp_codes", () => state.codes);
  return state;
}
