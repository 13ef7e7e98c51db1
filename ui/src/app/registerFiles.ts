// Plugs the file browser and the text editors into the shell: the "files" side view, the
// files, editor and diff tabs, the Tools menu's editor entries, drops from the desktop and
// the close step for unsaved editors.
import "../files/files.css";
import "../texteditor/texteditor.css";
import { browserAt } from "../files/FileBrowser";
import { FilesSidebar } from "../files/FilesSidebar";
import { FilesTab } from "../files/FilesTab";
import { useFilesStore } from "../files/filesStore";
import { PermissionsDialog } from "../files/PermissionsDialog";
import { uploadPaths } from "../files/actions";
import { translateUi } from "../i18n/translate";
import { shell } from "../ipc/shell";
import { provideShellAction } from "../shell/actions";
import { registerCloseStep } from "../shell/closeGuard";
import { registerDialog } from "../shell/dialogRegistry";
import { fillSlot } from "../shell/slots";
import { registerTabContent } from "../shell/tabContent";
import { type EditorFile, useTabStore } from "../tabs/tabStore";
import { whenOpened } from "./whenOpened";

let registered = false;

const EditorTab = whenOpened(() => import("../texteditor/EditorPane").then((m) => m.EditorPane));
const DiffTab = whenOpened(() => import("../texteditor/DiffPane").then((m) => m.DiffPane));
// Where the last drag over the page was, so a drop from the desktop finds its browser.
let lastDrag: { x: number; y: number } | null = null;

const tabs = () => useTabStore.getState();
const local = (path: string | undefined): EditorFile =>
  path ? { type: "local", path } : { type: "untitled" };

async function openFilesInEditor() {
  const paths = await shell
    .dialogOpen({ title: translateUi("Abrir arquivo no editor"), multiple: true })
    .catch(() => null);
  for (const path of paths ?? []) tabs().openEditor({ type: "local", path });
}

async function openCompare() {
  const paths = await shell
    .dialogOpen({
      title: translateUi("Escolha 2 arquivos para comparar (ou cancele para colar textos)"),
      multiple: true,
    })
    .catch(() => null);
  tabs().openDiff(local(paths?.[0]), local(paths?.[1]));
}

/** A drop from the desktop: to the browser under the pointer, if any. */
export function dropFiles(paths: string[]) {
  const at = lastDrag;
  lastDrag = null;
  const ctx = at ? browserAt(document.elementFromPoint(at.x, at.y)) : undefined;
  if (ctx) void uploadPaths(ctx, paths, "drop");
}

export function registerFiles(): void {
  if (registered) return;
  registered = true;
  registerTabContent("files", FilesTab);
  registerTabContent("editor", EditorTab);
  registerTabContent("diff", DiffTab);
  fillSlot("sidebar:files", FilesSidebar);
  registerDialog("filePermissions", PermissionsDialog);

  provideShellAction("openEditor", () => tabs().openEditor({ type: "untitled" }));
  provideShellAction("openFileInEditor", () => void openFilesInEditor());
  provideShellAction("openCompare", () => void openCompare());
  provideShellAction("filesDropped", (paths: string[]) => dropFiles(paths));
  // A files tab of its own for a connection (SSH connections open terminals otherwise).
  provideShellAction("filesView", (connectionId: string) =>
    tabs().openConnection(connectionId, undefined, undefined, undefined, "files"),
  );

  registerCloseStep(() => tabs().confirmDirtyEditors(tabs().tabs));
  // A browser's state goes with the last tab that had its session.
  useTabStore.subscribe((now, before) => {
    if (now.tabs === before.tabs) return;
    const live = new Set(now.tabs.map((t) => t.sessionId).filter((id) => id !== undefined));
    for (const id of Object.keys(useFilesStore.getState().browsers))
      if (!live.has(id)) useFilesStore.getState().forget(id);
  });
  if (typeof window !== "undefined") {
    window.addEventListener(
      "dragover",
      (e) => {
        lastDrag = { x: e.clientX, y: e.clientY };
      },
      true,
    );
  }
}
