// Typed wrappers of the back end's own commands used by the shell.
import { invoke } from "./invoke";

export interface AppInfo {
  version: string;
  buildDate: string;
  os: string;
  arch: string;
  /** How the window draws, chosen at start-up; null without a window. */
  drawing?: unknown;
}

export const appInfo = () => invoke<AppInfo>("app_info");
export const setLanguage = (lang: string) => invoke<null>("set_language", { lang });
export const installKind = () => invoke<"appimage" | "package">("install_kind");
/** Every command the back end answers, sorted. */
export const commandNames = () => invoke<string[]>("command_names");

// ---- vault lifecycle -------------------------------------------------------------------
export interface VaultStatus {
  exists: boolean;
  unlocked: boolean;
}
export const vaultStatus = () => invoke<VaultStatus>("vault_status");
export const vaultCreate = (password: string) => invoke<null>("vault_create", { password });
export const vaultUnlock = (password: string) => invoke<null>("vault_unlock", { password });
export const vaultLock = () => invoke<null>("vault_lock");
export const vaultChangePassword = (oldPassword: string, newPassword: string) =>
  invoke<null>("vault_change_password", { oldPassword, newPassword });

export interface SecretStatus {
  hasPassword?: boolean;
  hasPassphrase?: boolean;
  hasPrivateKey?: boolean;
  hasCertificate?: boolean;
}
export const secretStatus = (ids: string[]) =>
  invoke<Record<string, SecretStatus>>("secret_status", { ids });
export type PatchField = { op: "keep" } | { op: "set"; value: string } | { op: "clear" };
export const secretPatch = (id: string, patch: Record<string, PatchField>) =>
  invoke<null>("secret_patch", { id, patch });

// ---- workspace -------------------------------------------------------------------------
export const workspaceLoad = () => invoke<unknown>("workspace_load");
export const workspaceSave = (workspace: unknown) => invoke<null>("workspace_save", { workspace });

// ---- SSH trust and prompts ---------------------------------------------------------------
export interface KnownHostEntry {
  key: string;
  algorithm: string;
  fingerprint: string;
  addedAt: number;
}
export interface HostCaEntry {
  id: string;
  publicKey: string;
  hosts: string;
  fingerprint: string;
  addedAt: number;
}
export const knownHostsList = () => invoke<KnownHostEntry[]>("known_hosts_list");
export const knownHostsRemove = (key: string) => invoke<null>("known_hosts_remove", { key });
export const hostCaList = () => invoke<HostCaEntry[]>("host_ca_list");
export const hostCaAdd = (publicKey: string, hosts: string) =>
  invoke<HostCaEntry>("host_ca_add", { publicKey, hosts });
export const hostCaRemove = (id: string) => invoke<null>("host_ca_remove", { id });
export const hostkeyRespond = (requestId: string, accept: boolean) =>
  invoke<null>("hostkey_respond", { requestId, accept });
export const kbdRespond = (requestId: string, answers: string[] | null) =>
  invoke<null>("kbd_respond", { requestId, answers });

// ---- start-up ----------------------------------------------------------------------------
export const startupOpenConnection = () => invoke<string | null>("startup_open_connection");
export const tunnelListActive = () =>
  invoke<Array<{ tunnelId: string; sessionId: string }>>("tunnel_list_active");

// ---- AI assistant and MCP server ---------------------------------------------------------
export interface McpStatus {
  running: boolean;
  port?: number | null;
  client?: string | null;
  lastSeen?: number | null;
  error?: string | null;
  /** The account whose listener holds the port the server could not listen on. */
  portHeldBy?: string | null;
}
export interface McpConfig {
  url: string;
  token: string;
  exe: string;
}
export const mcpStart = (port: number, tools: unknown[], instructions: string) =>
  invoke<null>("mcp_start", { port, tools, instructions });
export const mcpStop = () => invoke<null>("mcp_stop");
export const mcpStatus = () => invoke<McpStatus>("mcp_status");
export const mcpRespond = (callId: string, result: { text: string; isError: boolean }) =>
  invoke<null>("mcp_respond", { callId, result });
export const mcpConfig = (port: number, regenerate: boolean) =>
  invoke<McpConfig>("mcp_config", { port, regenerate });
export const mcpClaudeDesktopConfig = () =>
  invoke<{ path: string; exists: boolean; installed: boolean } | null>("mcp_claude_desktop_config");
export const aiRequest = (
  provider: string,
  baseUrl: string,
  body: unknown,
  beta: string | null,
  requestId?: string,
) => invoke<unknown>("ai_request", { provider, baseUrl, body, beta, requestId: requestId ?? null });
/** Ends the provider request of this id while it is in flight; it answers "cancelled". */
export const aiCancel = (requestId: string) => invoke<null>("ai_cancel", { requestId });
// The key is stored for this provider at this address only; an empty key removes it.
export const aiKeySave = (provider: string, baseUrl: string, key: string) =>
  invoke<null>("ai_key_save", { provider, baseUrl, key });
/** What the stored key is bound to, and whether it would go to this provider at this address. */
export interface AiKeyStatus {
  stored: boolean;
  /** Null for a key stored without its binding (it goes nowhere). */
  provider: "anthropic" | "openai" | null;
  origin: string;
  matches: boolean;
}
export const aiKeyStatus = (provider: string, baseUrl: string) =>
  invoke<AiKeyStatus>("ai_key_status", { provider, baseUrl });
export const aiAuditPath = () => invoke<string>("ai_audit_path");
export const textRead = (path: string) => invoke<string>("text_read", { path });
export const saveTextFile = (path: string, content: string) =>
  invoke<null>("save_text_file", { path, content });
export const appendTextFile = (path: string, content: string) =>
  invoke<null>("append_text_file", { path, content });
export const saveBinaryFile = (path: string, base64: string) =>
  invoke<null>("save_binary_file", { path, base64 });

// ---- notes -------------------------------------------------------------------------------
export const notesLoad = () => invoke<unknown>("notes_load");
export const notesSave = (notes: unknown) => invoke<null>("notes_save", { notes });
export const notePdf = (html: string, path: string) => invoke<null>("note_pdf", { html, path });
// ---- connections, workspace tree, projects -----------------------------------------------
export const secretDelete = (ids: string[]) => invoke<null>("secret_delete", { ids });
export const secretStoreKey = (id: string, keyPath: string, certPath: string | null) =>
  invoke<null>("secret_store_key", { id, keyPath, certPath });
export const webClearProfile = (profile: string) => invoke<null>("web_clear_profile", { profile });
export interface LocalShell {
  id: string;
  name: string;
  program: string;
  args: string;
  isDefault?: boolean;
}
export interface WslDistro {
  name: string;
  isDefault?: boolean;
  running?: boolean;
  version?: number | null;
}
export interface SerialPortInfo {
  name: string;
  description?: string | null;
}
export const localShells = () => invoke<LocalShell[]>("local_shells");
export const wslList = () => invoke<WslDistro[]>("wsl_list");
export const serialPorts = () => invoke<SerialPortInfo[]>("serial_ports");
export const readImageFile = (path: string) => invoke<unknown>("read_image_file", { path });
export const createDesktopShortcut = (connectionId: string, name: string) =>
  invoke<{ path: string }>("create_desktop_shortcut", { connectionId, name });
export const exportProjects = (
  path: string,
  projects: unknown[],
  password?: string | null,
  includeKeyFiles = false,
) =>
  invoke<null>("export_projects", {
    path,
    projects,
    password: password ? password : null,
    includeKeyFiles,
  });
export interface ImportPeek {
  format?: string;
  version?: number;
  appVersion?: string;
  createdAt?: number;
  encrypted: boolean;
  projectCount: number | null;
}
export interface ImportResult {
  projects: unknown[];
  secretsImported: number;
}
export const importPeek = (path: string) => invoke<ImportPeek>("import_peek", { path });
export const importFile = (path: string, password?: string | null) =>
  invoke<ImportResult>("import_file", { path, password: password ? password : null });
export const tunnelStart = (tunnel: unknown, connection: unknown, secret: unknown) =>
  invoke<{ sessionId?: string } | string | null>("tunnel_start", { tunnel, connection, secret });
export const tunnelStop = (tunnelId: string) => invoke<null>("tunnel_stop", { tunnelId });
