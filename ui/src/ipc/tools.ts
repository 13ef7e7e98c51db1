// The network tool commands, typed as the back end answers them.
import { Channel } from "./channel";
import { invoke } from "./invoke";

export interface PingResult {
  ip: string;
  ms: number | null;
  ttl: number | null;
  error: string | null;
}

export type PortStatus = "open" | "closed" | "timeout" | "error";
export interface PortProbeResult {
  port: number;
  status: PortStatus;
  ms: number | null;
  error: string | null;
}

export interface NetScanHostResult {
  ip: string;
  alive: boolean;
  ms: number | null;
  openPorts: number[];
}

export interface HopProbeResult {
  ip: string | null;
  ms: number | null;
  reached: boolean;
  error: string | null;
}

/** Runs a streaming command with a channel for its results; the channel closes when it settles. */
async function streamed<T, R>(
  cmd: string,
  args: Record<string, unknown>,
  onResult: (r: T) => void,
): Promise<R> {
  const channel = new Channel<T>(onResult);
  try {
    return await invoke<R>(cmd, { ...args, onResult: channel });
  } finally {
    channel.close();
  }
}

export const toolResolve = (host: string) => invoke<string>("tool_resolve", { host });
export const toolPing = (host: string, timeoutMs: number) =>
  invoke<PingResult>("tool_ping", { host, timeoutMs });
export const toolPortCheck = (
  scanId: string,
  host: string,
  ports: number[],
  timeoutMs: number,
  onResult: (r: PortProbeResult) => void,
) =>
  streamed<PortProbeResult, PortProbeResult[]>(
    "tool_port_check",
    { scanId, host, ports, timeoutMs },
    onResult,
  );
export const toolPortCancel = (scanId: string) => invoke<null>("tool_port_cancel", { scanId });
export const toolNetScan = (
  scanId: string,
  ips: string[],
  ports: number[],
  timeoutMs: number,
  onResult: (r: NetScanHostResult) => void,
) =>
  streamed<NetScanHostResult, NetScanHostResult[]>(
    "tool_net_scan",
    { scanId, ips, ports, timeoutMs },
    onResult,
  );
export const toolMtrProbe = (ip: string, ttl: number, timeoutMs: number) =>
  invoke<HopProbeResult>("tool_mtr_probe", { ip, ttl, timeoutMs });
export const toolReverseDns = (ip: string) => invoke<string | null>("tool_reverse_dns", { ip });
export const toolSoundRead = (path: string) => invoke<string>("tool_sound_read", { path });

/** The screen colour under the pointer while picking (hover messages) and the picked one. */
export async function pickScreenColor(onHover: (color: string) => void): Promise<string | null> {
  const channel = new Channel<string>(onHover);
  try {
    return await invoke<string | null>("pick_screen_color", { onHover: channel });
  } finally {
    channel.close();
  }
}
