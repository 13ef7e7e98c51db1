// The context menus of the file browser: of its rows and of the folder shown.
import type { RemoteEntry } from "../ipc/files";
import { translateUi } from "../i18n/translate";
import { kMissingCommandText } from "../ipc/invoke";
import type { MenuItem } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import * as A from "./actions";
import { files } from "./filesStore";

/** The commands of this build the menus depend on. */
export interface BrowserCan {
  walk: boolean;
  paste: boolean;
  editHere: boolean;
}

/** The menu of a row: for it, or for the whole selection when the row is part of it. */
export function entryMenu(
  ctx: A.BrowserContext,
  entry: RemoteEntry,
  selected: RemoteEntry[],
  can: BrowserCan,
): MenuItem[] {
  const many = selected.length > 1 && selected.includes(entry) ? selected : [entry];
  const fileOnly = !entry.isDir && entry.kind !== "other";
  const two = many.length === 2 && many.every((e) => !e.isDir && e.kind !== "other");
  const items: MenuItem[] = [];
  if (many.length === 1) {
    items.push(
      entry.isDir
        ? { label: translateUi("Abrir"), action: () => void A.openEntry(ctx, entry) }
        : {
            label: translateUi("Abrir no editor"),
            disabled: !fileOnly || !ctx.connectionId,
            action: () => A.openInEditor(ctx, entry),
          },
    );
    if (!entry.isDir)
      items.push({
        label: translateUi("Editar no computador"),
        disabled: !fileOnly || !can.editHere,
        ...(can.editHere ? {} : { title: translateUi(kMissingCommandText) }),
        action: () => void A.editHere(ctx, entry),
      });
  }
  items.push({
    label: translateUi("Baixar"),
    disabled: many.every((e) => e.kind === "other"),
    action: () => void A.download(ctx, many),
  });
  if (many.length === 1 && fileOnly)
    items.push({
      label: translateUi("Comparar com arquivo local…"),
      disabled: !ctx.connectionId,
      action: () => void A.compareWithLocal(ctx, entry),
    });
  if (two)
    items.push({
      label: translateUi("Comparar os dois selecionados"),
      disabled: !ctx.connectionId,
      action: () => A.compareEntries(ctx, many[0] as RemoteEntry, many[1] as RemoteEntry),
    });
  items.push(
    { separator: true },
    {
      label: translateUi("Renomear"),
      shortcut: "F2",
      disabled: many.length !== 1,
      action: () => void A.renameEntry(ctx, entry),
    },
    { label: translateUi("Permissões…"), action: () => A.editPermissions(ctx, many) },
    {
      label: translateUi("Excluir"),
      shortcut: "Del",
      danger: true,
      action: () => void A.deleteEntries(ctx, many),
    },
    { separator: true },
    {
      label: many.length > 1 ? translateUi("Copiar caminhos") : translateUi("Copiar caminho"),
      action: () => A.copyPaths(many.map((e) => e.path)),
    },
  );
  return items;
}

/** The menu of the folder shown (its empty space and the toolbar's "more"). */
export function folderMenu(
  ctx: A.BrowserContext,
  path: string | null,
  showHidden: boolean,
  can: BrowserCan,
): MenuItem[] {
  const id = ctx.sessionId;
  return [
    { label: translateUi("Nova pasta…"), action: () => void A.newFolder(ctx) },
    { label: translateUi("Enviar arquivos…"), action: () => void A.uploadFromDialog(ctx) },
    {
      label: translateUi("Colar arquivos"),
      shortcut: "Ctrl+V",
      disabled: !can.paste || !can.walk,
      ...(can.paste && can.walk ? {} : { title: translateUi(kMissingCommandText) }),
      action: () => void A.pasteUpload(ctx),
    },
    { label: translateUi("Atualizar"), shortcut: "F5", action: () => void files().refresh(id) },
    { separator: true },
    {
      label: translateUi("Copiar caminho da pasta"),
      disabled: path === null,
      action: () => path && A.copyPaths([path]),
    },
    {
      label: translateUi("Mostrar arquivos ocultos"),
      checked: showHidden,
      action: () => useWorkspaceStore.getState().updateSftpSettings({ showHidden: !showHidden }),
    },
  ];
}
