// The database tabs in the shell.
import "../db/db.css";
import { DbPane } from "../db/DbPane";
import { registerTabContent } from "../shell/tabContent";

let registered = false;

export function registerDb(): void {
  if (registered) return;
  registered = true;
  registerTabContent("db", DbPane);
}
