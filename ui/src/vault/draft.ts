// What the item editor edits, and the record a save sends for it.
import type { PatchField } from "../ipc/commands";
import type { ItemSummary, VaultItemInput } from "../ipc/vaultItems";

export type ItemKind = "login" | "note";

export interface ItemDraft {
  /** Only when editing a stored item. */
  id?: string;
  kind: ItemKind;
  title: string;
  username: string;
  url: string;
  /** Empty for the root. */
  folder: string;
  favorite: boolean;
  /** null keeps the stored value. */
  password: string | null;
  notes: string | null;
  totp: string | null;
  /** Put the cursor in the key field when the editor opens. */
  focusTotp?: boolean;
  /** The stored notes could not be read: they are kept as they are and not editable. */
  notesUnreadable?: boolean;
}

/** null keeps, the empty text clears, any other text sets. */
export function toPatchField(value: string | null): PatchField {
  if (value === null) return { op: "keep" };
  if (value === "") return { op: "clear" };
  return { op: "set", value };
}

const keep: PatchField = { op: "keep" };

export function draftToInput(draft: ItemDraft): VaultItemInput {
  const note = draft.kind === "note";
  return {
    id: draft.id ?? null,
    kind: draft.kind,
    title: draft.title,
    username: draft.username,
    url: draft.url,
    folder: draft.folder,
    favorite: draft.favorite,
    password: note ? keep : toPatchField(draft.password),
    notes: draft.notesUnreadable ? keep : toPatchField(draft.notes),
    totp: note ? keep : toPatchField(draft.totp),
  };
}

/**
 * The editor's fields as the draft to save: an empty password field keeps a stored
 * password; an empty key field keeps a stored key unless its removal is pending, which
 * clears it.
 */
export function draftForSave(
  draft: ItemDraft,
  stored: Pick<ItemSummary, "hasPassword" | "hasTotp"> | undefined,
  keyRemoval: boolean,
): ItemDraft {
  const editing = draft.id !== undefined && stored !== undefined;
  let { password, totp } = draft;
  if (editing && stored.hasPassword && !password) password = null;
  if (editing && stored.hasTotp) {
    if (keyRemoval) totp = "";
    else if (!totp) totp = null;
  }
  return { ...draft, password, totp };
}

/** A draft of a stored item, its notes as fetched (null when they could not be read). */
export function draftOfItem(item: ItemSummary, notes: string | null): ItemDraft {
  return {
    id: item.id,
    kind: item.kind,
    title: item.title,
    username: item.username ?? "",
    url: item.url ?? "",
    folder: item.folder ?? "",
    favorite: item.favorite,
    password: null,
    notes,
    totp: null,
    notesUnreadable: notes === null,
  };
}
