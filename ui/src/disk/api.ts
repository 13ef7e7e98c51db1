// The disk usage commands of the back end.
import type { Channel } from "../ipc/channel";
import { invoke } from "../ipc/invoke";
import type { DiskNode, DiskProgress, DiskSummary, DiskTopFile } from "./model";

export const diskDrives = () => invoke<string[]>("disk_drives");
export const diskScan = (scanId: string, root: string, onProgress: Channel<DiskProgress>) =>
  invoke<DiskSummary>("disk_scan", { scanId, root, onProgress });
export const diskCancel = (scanId: string) => invoke<null>("disk_cancel", { scanId });
export const diskClose = (scanId: string) => invoke<null>("disk_close", { scanId });
export const diskRoot = (scanId: string) => invoke<DiskNode | null>("disk_root", { scanId });
export const diskChildren = (scanId: string, path: string[]) =>
  invoke<DiskNode[]>("disk_children", { scanId, path });
export const diskFiles = (scanId: string, path: string[]) =>
  invoke<DiskNode[]>("disk_files", { scanId, path });
export const diskTopFiles = (scanId: string) => invoke<DiskTopFile[]>("disk_top_files", { scanId });
