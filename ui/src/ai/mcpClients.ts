// Configuration texts for desktop AI clients that use the local MCP server.
import type { McpConfig } from "../ipc/commands";

export const kServerName = "pallwyn";

function indented(value: unknown): string {
  return JSON.stringify(value, null, 2);
}

/** To paste after the first brace of the desktop client's file. */
export function claudeDesktopSnippet(cfg: McpConfig): string {
  const entry = { [kServerName]: { command: cfg.exe, args: ["--mcp-stdio"] } };
  return `"mcpServers": ${indented(entry)},`;
}

export function claudeCodeCommand(cfg: McpConfig): string {
  return `claude mcp add --transport http --scope user ${kServerName} ${cfg.url} --header "Authorization: Bearer ${cfg.token}"`;
}

export function vsCodeSnippet(cfg: McpConfig): string {
  const entry = { type: "http", url: cfg.url, headers: { Authorization: `Bearer ${cfg.token}` } };
  return `"${kServerName}": ${indented(entry)}`;
}

export class ClientConfigError extends Error {}

/**
 * The desktop client's file with our entry added or replaced; other entries and members stay.
 * Throws ClientConfigError for text that is not a JSON object.
 */
export function mergeClaudeDesktopConfig(
  text: string,
  exe: string,
): { text: string; replaced: boolean } {
  const trimmed = text.replace(/^\uFEFF/, "").trim();
  let doc: unknown = {};
  if (trimmed !== "") {
    try {
      doc = JSON.parse(trimmed);
    } catch {
      throw new ClientConfigError("json");
    }
  }
  if (typeof doc !== "object" || doc === null || Array.isArray(doc)) {
    throw new ClientConfigError("json");
  }
  const object = doc as Record<string, unknown>;
  const entry = { command: exe, args: ["--mcp-stdio"] };
  // An array counts as an object whose members are named by their index.
  const servers = Array.isArray(object.mcpServers)
    ? Object.fromEntries(object.mcpServers.map((v, i) => [String(i), v as unknown]))
    : object.mcpServers;
  let out: Record<string, unknown>;
  let replaced = false;
  if (typeof servers === "object" && servers !== null) {
    replaced = Object.hasOwn(servers, kServerName);
    out = {
      ...object,
      mcpServers: { ...(servers as Record<string, unknown>), [kServerName]: entry },
    };
  } else {
    const { mcpServers: _old, ...rest } = object;
    out = { mcpServers: { [kServerName]: entry }, ...rest };
  }
  return { text: `${JSON.stringify(out, null, 2)}\n`, replaced };
}
