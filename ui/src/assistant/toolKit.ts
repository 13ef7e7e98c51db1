// What every tool body is given and shares: the world outside the page it reaches, its
// arguments read leniently, its error result, the approval that ends a refused call and the
// audit that never stops one.
import type { ConnectionNode, ProjectsHolder, Secret } from "../connections/types";
import type { ExecResult } from "../ipc/ai";
import type { HopProbeResult, NetScanHostResult, PingResult, PortProbeResult } from "../ipc/tools";
import type { ApprovalRequest, ToolContext, ToolResult } from "../ai/toolTypes";
import type { AiSettings } from "../ai/settings";

/** What the tools reach outside the page; the window's own in toolEnv.ts. */
export interface ToolEnv {
  workspace(): ProjectsHolder | null;
  settings(): AiSettings;
  allowPermanently(id: string): void;
  /** The connection with its jump chain as the openers receive it. */
  withJumpChain(node: ConnectionNode): ConnectionNode;
  /** undefined: the vault holds it or none is needed. */
  askPassword(node: ConnectionNode): Promise<"cancelled" | Secret | undefined>;
  exec(
    execId: string,
    connection: ConnectionNode,
    secret: Secret | null,
    command: string,
    timeoutMs: number,
  ): Promise<ExecResult>;
  execCancel(execId: string): Promise<unknown>;
  audit(entry: Record<string, unknown>): Promise<unknown>;
  ping(host: string, timeoutMs: number): Promise<PingResult>;
  portCheck(
    scanId: string,
    host: string,
    ports: number[],
    timeoutMs: number,
    onResult: (r: PortProbeResult) => void,
  ): Promise<PortProbeResult[]>;
  netScan(
    scanId: string,
    ips: string[],
    ports: number[],
    timeoutMs: number,
    onResult: (r: NetScanHostResult) => void,
  ): Promise<NetScanHostResult[]>;
  portCancel(scanId: string): Promise<unknown>;
  resolve(host: string): Promise<string>;
  mtrProbe(ip: string, ttl: number, timeoutMs: number): Promise<HopProbeResult>;
  openConnection(id: string): void;
  sleep(ms: number): Promise<void>;
  uuid(): string;
}

export type ToolInput = Record<string, unknown>;

/** One tool's body: the arguments as the model or the MCP client sent them. */
export type ToolBody = (
  input: ToolInput,
  ctx: ToolContext,
  env: ToolEnv,
) => ToolResult | Promise<ToolResult>;

export const kStopped = "Interrompido pelo usuário.";

export const errorResult = (content: string, title?: string): ToolResult => ({
  content,
  isError: true,
  ...(title !== undefined ? { title } : {}),
});

export const errText = (e: unknown) =>
  e instanceof Error ? e.message : typeof e === "string" ? e : String(e);

export function textArg(input: ToolInput, key: string): string {
  const v = input[key];
  if (v === undefined || v === null) return "";
  return (typeof v === "string" ? v : String(v)).trim();
}

export function numberArg(input: ToolInput, key: string, fallback: number): number {
  const v = input[key];
  if (v === undefined || v === null || v === "") return fallback;
  const n = Number(v);
  return Number.isFinite(n) ? n : fallback;
}

export const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

/** The "host" argument, or the error that it is missing. */
export function hostArg(input: ToolInput): string | ToolResult {
  const host = textArg(input, "host");
  return host === "" ? errorResult("Informe o host.") : host;
}

/** Asks the user; a refusal becomes the call's result. */
export async function refusedUnless(
  ctx: ToolContext,
  request: ApprovalRequest,
  refusal: string,
  title?: string,
): Promise<ToolResult | null> {
  const answer = await ctx.ask(request);
  return answer.ok ? null : errorResult(refusal, title);
}

export async function audit(env: ToolEnv, ctx: ToolContext, fields: Record<string, unknown>) {
  try {
    await env.audit({ request: ctx.requestText.slice(0, 500), ...fields });
  } catch {
    // the audit never stops a tool
  }
}
