// The web connection tabs in the shell.
import "../web/web.css";
import { registerTabContent } from "../shell/tabContent";
import { WebPane } from "../web/WebPane";

let registered = false;

export function registerWeb(): void {
  if (registered) return;
  registered = true;
  registerTabContent("web", WebPane);
}
