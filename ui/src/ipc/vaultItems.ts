// The back end's commands for password items, item folders, authenticator codes and
// timed clipboard copies.
import type { PatchField } from "./commands";
import { invoke } from "./invoke";

export interface ItemSummary {
  id: string;
  kind: "login" | "note";
  title: string;
  username: string | null;
  url: string | null;
  folder: string | null;
  favorite: boolean;
  hasPassword: boolean;
  hasNotes: boolean;
  hasTotp: boolean;
  /** When each replaced password was replaced, newest first. */
  history: number[];
  created: number;
  updated: number;
}

export interface VaultItemInput {
  id: string | null;
  kind: "login" | "note";
  title: string;
  username: string | null;
  url: string | null;
  folder: string | null;
  favorite: boolean;
  password: PatchField;
  notes: PatchField;
  totp: PatchField;
}

export interface TotpCode {
  code: string;
  remaining: number;
  period: number;
}
export interface ItemTotpCode extends TotpCode {
  id: string;
}

export const vaultItemsList = () => invoke<ItemSummary[]>("vault_items_list");
export const vaultItemSave = (item: VaultItemInput) =>
  invoke<string>("vault_item_save", { item: { ...item } });
export const vaultItemDelete = (ids: string[]) => invoke<null>("vault_item_delete", { ids });
/** The field's value, or null when it is empty. */
export const vaultItemReveal = (id: string, field: string) =>
  invoke<string | null>("vault_item_reveal", { id, field });
export const vaultItemCopy = (id: string, field: string) =>
  invoke<null>("vault_item_copy", { id, field });

export const vaultFoldersList = () => invoke<string[]>("vault_folders_list");
export const vaultFolderCreate = (path: string) => invoke<string>("vault_folder_create", { path });
export const vaultFolderRename = (from: string, to: string) =>
  invoke<string>("vault_folder_rename", { from, to });
export const vaultFolderDelete = (path: string) => invoke<null>("vault_folder_delete", { path });

export const vaultTotpCodes = () => invoke<ItemTotpCode[]>("vault_totp_codes");
/** The key's issuer (or null) and its code now. */
export const totpPreview = (key: string) =>
  invoke<[string | null, TotpCode]>("totp_preview", { key });
export const totpFromQrImage = (path: string) => invoke<string>("totp_from_qr_image", { path });

/** Puts the text on the clipboard; the back end clears it 30 s later if it is still there. */
export const secureCopy = (text: string) => invoke<null>("secure_copy", { text });
