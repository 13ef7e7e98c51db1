// Plugs the disk usage view into the shell: the "disk" tab and the tools menu's entry.
import { DiskView } from "../disk/DiskView";
import { provideShellAction } from "../shell/actions";
import { registerTabContent } from "../shell/tabContent";
import { useTabStore } from "../tabs/tabStore";

let registered = false;

export function registerDisk(): void {
  if (registered) return;
  registered = true;
  registerTabContent("disk", DiskView);
  provideShellAction("openDiskUsage", () => useTabStore.getState().openDiskTab());
}
