// What one call of the assistant's tools is given and gives back, shared by the in-app chat
// and the relay of MCP clients' calls.
import type { Secret } from "../connections/types";
import type { CommandRisk } from "./risk";

export interface ApprovalRequest {
  title: string;
  message?: string;
  command?: string;
  risk?: CommandRisk;
  offerAlways?: boolean;
  confirmLabel: string;
}

export interface ApprovalAnswer {
  ok: boolean;
  command?: string;
  always?: boolean;
}

export interface ToolResult {
  content: string;
  isError?: boolean;
  title?: string;
}

export interface ToolContext {
  ask(request: ApprovalRequest): Promise<ApprovalAnswer>;
  progress(title: string): void;
  stopped(): boolean;
  onStop(hook: () => void): void;
  sessionAllowed: Set<string>;
  typedSecrets: Map<string, Secret>;
  requestText: string;
}
