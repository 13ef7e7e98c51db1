// The database tabs in the shell, with the dialogs of their schema panel and script import.
import "../db/db.css";
import { ScriptDialog } from "../db/ScriptDialog";
import { ChangeTypeDialog, NewTableDialog } from "../db/StructureDialogs";
import { registerDialog } from "../shell/dialogRegistry";
import { registerTabContent } from "../shell/tabContent";
import { whenOpened } from "./whenOpened";

// The query editor is the editing component: the pane loads with the first database tab.
const DbTab = whenOpened(() => import("../db/DbPane").then((m) => m.DbPane));

let registered = false;

export function registerDb(): void {
  if (registered) return;
  registered = true;
  registerTabContent("db", DbTab);
  registerDialog("db-new-table", NewTableDialog);
  registerDialog("db-change-type", ChangeTypeDialog);
  registerDialog("db-script", ScriptDialog);
}
