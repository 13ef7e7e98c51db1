// How the notes and boards plug into the shell: their dialogs, the close step that saves
// pending changes, the load once the workspace is there, and the notes tab.
import { createElement } from "react";
import { ArchiveDialog, CardDialog, CategoriesDialog } from "../boards/BoardDialogs";
import { registerCloseStep } from "../shell/closeGuard";
import { registerDialog } from "../shell/dialogRegistry";
import { registerTabContent } from "../shell/tabContent";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { LinkPicker } from "../notes/LinkPicker";
import { flushNotesOnClose, useNotesStore } from "../notes/notesStore";
import { NotesView } from "../notes/NotesView";

let registered = false;

// What the tab store's notes tab shows.
function NotesInTabArea() {
  return createElement("div", { className: "notes-tab-host" }, createElement(NotesView));
}

export function registerNotes(): void {
  if (registered) return;
  registered = true;
  registerDialog("notesLink", LinkPicker);
  registerDialog("boardCard", CardDialog);
  registerDialog("boardArchive", ArchiveDialog);
  registerDialog("boardCategories", CategoriesDialog);
  registerTabContent("notes", NotesInTabArea);
  registerCloseStep(flushNotesOnClose);

  // Reminders work without the notes tab: the notes load once the workspace has.
  const loadWhenReady = () => {
    if (useWorkspaceStore.getState().workspace) void useNotesStore.getState().load();
  };
  loadWhenReady();
  useWorkspaceStore.subscribe((now, before) => {
    if (now.workspace && !before.workspace) loadWhenReady();
  });
}
