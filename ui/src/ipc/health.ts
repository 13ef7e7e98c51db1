// The server health commands, typed as the back end answers them.
import type { ConnectionNode, Secret } from "../connections/types";
import { invoke } from "./invoke";

export interface DiskInfo {
  mount: string;
  total: number;
  used: number;
}

export interface ProcInfo {
  pid: number;
  name: string;
  user: string | null;
  cpu: number | null;
  mem: number;
}

export interface HealthSample {
  os: "linux" | "windows";
  hostname: string;
  osName: string;
  kernel: string | null;
  uptimeSecs: number;
  cpuModel: string;
  cores: number;
  cpuPct: number | null;
  load: [number | null, number | null, number | null] | null;
  memTotal: number;
  memUsed: number;
  swapTotal: number;
  swapUsed: number;
  disks: DiskInfo[];
  netRxBps: number | null;
  netTxBps: number | null;
  procs: ProcInfo[];
  users: number | null;
  failedServices: number | null;
  tempC: number | null;
}

export const healthSample = (key: string, connection: ConnectionNode, secret: Secret | null) =>
  invoke<HealthSample>("health_sample", { key, connection, secret });

export const healthClose = (key: string) => invoke<null>("health_close", { key });
