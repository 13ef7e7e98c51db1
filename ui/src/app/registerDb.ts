// The database tabs in the shell, with the dialogs of their schema panel and script import.
import "../db/db.css";
import { DbPane } from "../db/DbPane";
import { ScriptDialog } from "../db/ScriptDialog";
import { ChangeTypeDialog, NewTableDialog } from "../db/StructureDialogs";
import { registerDialog } from "../shell/dialogRegistry";
import { registerTabContent } from "../shell/tabContent";

let registered = false;

export function registerDb(): void {
  if (registered) return;
  registered = true;
  registerTabContent("db", DbPane);
  registerDialog("db-new-table", NewTableDialog);
  registerDialog("db-change-type", ChangeTypeDialog);
  registerDialog("db-script", ScriptDialog);
}
