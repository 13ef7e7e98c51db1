import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { PatchField } from "../ipc/commands";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useUiStore } from "../shell/uiStore";
import { useVaultStatusStore } from "./vaultStatusStore";
import { type ItemDraft, draftForSave, draftToInput, toPatchField } from "./draft";
import { forgetVaultOnLock } from "./forgetOnLock";
import { revealKey, useRevealStore } from "./reveal";
import { type FakeVault, installFakeVault, summary } from "./testing/fakeVault";
import { useVaultStore } from "./vaultStore";

const keep = { op: "keep" };
const clear = { op: "clear" };
const set = (value: string): PatchField => ({ op: "set", value });
const store = () => useVaultStore.getState();

describe("toPatchField and the drafts an editor saves", () => {
  it("keeps null, clears the empty text, sets the rest", () => {
    expect([null, "", " ", "x"].map(toPatchField)).toEqual([keep, clear, set(" "), set("x")]);
  });

  const stored = { hasPassword: true, hasTotp: true };
  const edit: ItemDraft = {
    id: "i1",
    kind: "login",
    title: "T",
    username: "",
    url: "",
    folder: "",
    favorite: false,
    password: null,
    notes: "n",
    totp: null,
  };
  const sent = (d: ItemDraft, removal = false, st = stored) => {
    const input = draftToInput(draftForSave(d, st, removal));
    return { password: input.password, totp: input.totp, notes: input.notes };
  };

  it.each([
    ["an untouched edit", edit, false, { password: keep, totp: keep, notes: set("n") }],
    [
      "a password typed and erased",
      { ...edit, password: "" },
      false,
      { password: keep, totp: keep, notes: set("n") },
    ],
    [
      "a new password",
      { ...edit, password: "p2" },
      false,
      { password: set("p2"), totp: keep, notes: set("n") },
    ],
    [
      "Trocar with the key left empty",
      { ...edit, totp: "" },
      false,
      { password: keep, totp: keep, notes: set("n") },
    ],
    [
      "a replaced key",
      { ...edit, totp: "JBSWY3DP" },
      false,
      { password: keep, totp: set("JBSWY3DP"), notes: set("n") },
    ],
    ["Remover", edit, true, { password: keep, totp: clear, notes: set("n") }],
    ["notes erased", { ...edit, notes: "" }, false, { password: keep, totp: keep, notes: clear }],
    [
      "notes that could not be read",
      { ...edit, notes: null, notesUnreadable: true },
      false,
      { password: keep, totp: keep, notes: keep },
    ],
  ] as const)("%s", (_name, d, removal, expected) => {
    expect(sent(d as ItemDraft, removal)).toEqual(expected);
  });

  it("clears an empty key of a new login, so nothing is checked", () => {
    const fresh: ItemDraft = { ...edit, id: undefined, password: "", totp: "", notes: null };
    expect(sent(fresh, false, { hasPassword: false, hasTotp: false })).toEqual({
      password: clear,
      totp: clear,
      notes: keep,
    });
  });

  it("keeps password and key of notes whatever the fields hold", () => {
    const note: ItemDraft = { ...edit, kind: "note", password: "x", totp: "y" };
    expect(draftToInput(note)).toMatchObject({ password: keep, totp: keep, notes: set("n") });
  });
});

describe("vaultStore", () => {
  let fake: FakeBridge;
  let vault: FakeVault;

  beforeEach(() => {
    fake = installFakeBridge();
    vault = installFakeVault(
      fake,
      [
        summary({
          id: "a",
          title: "Alpha",
          folder: "Work",
          username: "ana",
          password: "p1",
          notes: "old notes",
        }),
        summary({ id: "b", title: "Beta", kind: "note", notes: "text" }),
      ],
      ["Work"],
    );
    store().reset();
    useUiStore.setState({ toasts: [] });
  });
  afterEach(() => fake.uninstall());

  it("loads items and folders and marks the view loaded even when that fails", async () => {
    await store().load();
    expect(store().items.map((i) => i.id)).toEqual(["a", "b"]);
    expect(store().folders).toEqual(["Work"]);
    store().reset();
    vault.failing.set("vault_folders_list", "O cofre está bloqueado");
    await store().load();
    expect(store().loaded).toBe(true);
    expect(store().items).toEqual([]);
    expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual(["O cofre está bloqueado"]);
  });

  it("edits an item with its notes and saves only what changed", async () => {
    await store().load();
    await store().startEdit("a");
    expect(store().draft).toMatchObject({
      id: "a",
      notes: "old notes",
      password: null,
      folder: "Work",
    });
    store().updateDraft({ title: "Alpha 2" });
    expect(await store().save(store().draft!)).toBe(true);
    expect(vault.saves.at(-1)).toEqual({
      id: "a",
      kind: "login",
      title: "Alpha 2",
      username: "ana",
      url: "",
      folder: "Work",
      favorite: false,
      password: keep,
      notes: set("old notes"),
      totp: keep,
    });
    expect(store()).toMatchObject({ draft: null, selectedId: "a", currentFolder: "Work" });
    expect(vault.items[0]).toMatchObject({ password: "p1", notes: "old notes", history: [] });
  });

  it("leaves the notes alone when they could not be fetched", async () => {
    await store().load();
    vault.failing.set("vault_item_reveal", "falha");
    await store().startEdit("a");
    expect(store().draft).toMatchObject({ notes: null, notesUnreadable: true });
    await store().save(store().draft!);
    expect(vault.saves.at(-1)?.notes).toEqual(keep);
    expect(vault.items[0]?.notes).toBe("old notes");
  });

  it("keeps the editor open with its draft when a save fails", async () => {
    await store().load();
    store().startNew("login", { folder: "Work" });
    store().updateDraft({ title: "  " });
    expect(await store().save(store().draft!)).toBe(false);
    expect(store().draft).toMatchObject({ folder: "Work", title: "  " });
    expect(useUiStore.getState().toasts.at(-1)?.text).toBe("dê um título ao item");
  });

  it("starts drafts of each kind as the view expects", () => {
    store().selectFolder("Work");
    store().startNew("login");
    expect(store().draft).toMatchObject({
      kind: "login",
      folder: "Work",
      password: "",
      notes: null,
      totp: "",
    });
    store().startNew("note", { folder: "" });
    expect(store().draft).toMatchObject({
      kind: "note",
      folder: "",
      password: null,
      notes: "",
      totp: null,
    });
    store().startNew("login", { password: "gen", withTotp: true });
    expect(store().draft).toMatchObject({ password: "gen", focusTotp: true });
  });

  it("moves and favours with keep for every secret", async () => {
    await store().load();
    await store().moveItem("b", "Work/Sub");
    await store().toggleFavorite("a");
    expect(vault.saves).toEqual([
      expect.objectContaining({
        id: "b",
        kind: "note",
        folder: "Work/Sub",
        username: "",
        password: keep,
        notes: keep,
        totp: keep,
      }),
      expect.objectContaining({
        id: "a",
        folder: "Work",
        favorite: true,
        password: keep,
        notes: keep,
        totp: keep,
      }),
    ]);
    expect(store().folders).toEqual(["Work", "Work/Sub"]);
  });

  it("forgets items, drafts and revealed values when the vault is locked", async () => {
    const stop = forgetVaultOnLock();
    useVaultStatusStore.setState({ status: { exists: true, unlocked: true } });
    await store().load();
    await store().startEdit("a");
    await useRevealStore.getState().reveal("a", "password");
    expect(useRevealStore.getState().shown[revealKey("a", "password")]).toBe("p1");

    useVaultStatusStore.setState({ status: { exists: true, unlocked: false } });
    expect(store()).toMatchObject({ items: [], draft: null, selectedId: null, loaded: false });
    expect(useRevealStore.getState().shown).toEqual({});
    stop();
  });

  it("does not bring back an edit that finishes after a lock", async () => {
    await store().load();
    let answer: (v: string) => void = () => undefined;
    fake.handle("vault_item_reveal", () => new Promise<string>((resolve) => (answer = resolve)));
    const editing = store().startEdit("a");
    store().reset();
    answer("late notes");
    await editing;
    expect(store().draft).toBeNull();
  });
});
