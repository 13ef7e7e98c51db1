// Plugs the server health pane into the shell: the "health" tab of an SSH connection.
import { HealthPane } from "../health/HealthPane";
import { registerTabContent } from "../shell/tabContent";

let registered = false;

export function registerHealth(): void {
  if (registered) return;
  registered = true;
  registerTabContent("health", HealthPane);
}
