// The vault view's menus and the questions they ask.
import { copyItemField } from "./secureCopy";
import { translateUi } from "../i18n/translate";
import type { ItemSummary } from "../ipc/vaultItems";
import { type MenuItem, ui } from "../shell/uiStore";
import { lastSegment, parentOf } from "./tree";
import { useVaultStore } from "./vaultStore";

const store = () => useVaultStore.getState();

function folderMessage(parent: string): string {
  return parent
    ? translateUi(
        "Dentro de “{pasta}”. Use / para criar subpastas de uma vez (ex.: Clientes/Acme).",
        { pasta: parent },
      )
    : translateUi("Use / para criar subpastas de uma vez (ex.: Clientes/Acme).");
}

export async function askNewFolder(parent: string): Promise<void> {
  const answer = await ui().prompt({
    title: translateUi("Nova pasta"),
    message: folderMessage(parent),
  });
  const name = answer?.value.trim();
  if (!name) return;
  await store().createFolder(parent ? `${parent}/${name}` : name);
}

export async function askRenameFolder(path: string): Promise<void> {
  const parent = parentOf(path);
  const answer = await ui().prompt({
    title: translateUi("Renomear pasta"),
    message: folderMessage(parent),
    initial: lastSegment(path),
  });
  const name = answer?.value.trim();
  if (!name) return;
  await store().renameFolder(path, parent ? `${parent}/${name}` : name);
}

export async function askDeleteFolder(path: string): Promise<void> {
  const ok = await ui().confirm({
    title: translateUi('Excluir a pasta "{nome}"?', { nome: lastSegment(path) }),
    message: translateUi(
      "Os itens e as subpastas dela não são apagados: sobem para a pasta de cima.",
    ),
    confirmLabel: translateUi("Excluir pasta"),
    danger: true,
  });
  if (ok) await store().deleteFolder(path);
}

export async function askDeleteItem(item: ItemSummary): Promise<void> {
  const ok = await ui().confirm({
    title: translateUi('Excluir "{nome}"?', { nome: item.title }),
    message: translateUi(
      "O item e o histórico de senhas dele serão apagados do cofre. Não dá para desfazer.",
    ),
    confirmLabel: translateUi("Excluir"),
    danger: true,
    focusCancel: true,
  });
  if (ok) await store().remove(item.id);
}

export function newMenu(folder: string): MenuItem[] {
  return [
    {
      label: translateUi("Novo login"),
      action: () => store().startNew("login", { folder }),
    },
    {
      label: translateUi("Nova nota segura"),
      action: () => store().startNew("note", { folder }),
    },
    {
      label: translateUi("Novo autenticador (2FA)"),
      action: () => store().startNew("login", { folder, withTotp: true }),
    },
    { separator: true },
    { label: translateUi("Nova pasta…"), action: () => void askNewFolder(folder) },
  ];
}

export function folderMenu(path: string): MenuItem[] {
  return [
    ...newMenu(path),
    { separator: true },
    { label: translateUi("Renomear…"), action: () => void askRenameFolder(path) },
    { label: translateUi("Excluir pasta"), danger: true, action: () => void askDeleteFolder(path) },
  ];
}

export function itemMenu(item: ItemSummary, folders: readonly string[]): MenuItem[] {
  const own = item.folder ?? "";
  const entries: MenuItem[] = [
    { label: translateUi("Editar"), action: () => void store().startEdit(item.id) },
  ];
  if (item.kind === "login" && item.username) {
    entries.push({
      label: translateUi("Copiar usuário"),
      action: () => void copyItemField(item.id, "username"),
    });
  }
  if (item.hasPassword) {
    entries.push({
      label: translateUi("Copiar senha"),
      action: () => void copyItemField(item.id, "password"),
    });
  }
  if (item.hasTotp) {
    entries.push({
      label: translateUi("Copiar código 2FA"),
      action: () => void copyItemField(item.id, "totp"),
    });
  }
  entries.push(
    { separator: true },
    {
      label: item.favorite ? translateUi("Tirar dos favoritos") : translateUi("Favoritar"),
      action: () => void store().toggleFavorite(item.id),
    },
    {
      label: translateUi("Mover para"),
      submenu: [
        {
          label: translateUi("(raiz)"),
          disabled: own === "",
          action: () => void store().moveItem(item.id, ""),
        },
        ...folders.map((f) => ({
          label: f,
          disabled: f === own,
          action: () => void store().moveItem(item.id, f),
        })),
      ],
    },
    { separator: true },
    { label: translateUi("Excluir"), danger: true, action: () => void askDeleteItem(item) },
  );
  return entries;
}
