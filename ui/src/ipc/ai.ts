// The assistant's command execution, audit and file commands, typed as the back end answers.
import type { ConnectionNode, Secret } from "../connections/types";
import { invoke } from "./invoke";

export interface ExecResult {
  stdout: string;
  stderr: string;
  exitCode: number | null;
  timedOut: boolean;
  cancelled: boolean;
  truncated: boolean;
}

export const aiExec = (
  execId: string,
  connection: ConnectionNode,
  secret: Secret | null,
  command: string,
  timeoutMs: number,
) => invoke<ExecResult>("ai_exec", { execId, connection, secret, command, timeoutMs });

export const aiExecCancel = (execId: string) => invoke<null>("ai_exec_cancel", { execId });
export const aiCloseAll = () => invoke<null>("ai_close_all");
export const aiAudit = (entry: Record<string, unknown>) => invoke<null>("ai_audit", { entry });

/** Writes `content` over `path` atomically, with the permission bits `modeOf` has now. */
export const saveTextFileKeepMode = (path: string, content: string, modeOf: string) =>
  invoke<null>("save_text_file_keep_mode", { path, content, modeOf });
