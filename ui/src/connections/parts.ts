// Each part of a connection node: how a new one starts and how it is cleaned before saving.
// A node keeps the parts of kinds it was switched away from, so every part present is cleaned.
import type {
  ConnectionNode,
  DbPart,
  FtpPart,
  PartKey,
  RdpPart,
  SerialPart,
  ShellPart,
  SshPart,
  TelnetPart,
  VncPart,
  WebAction,
  WebPart,
  WslPart,
} from "./types";

const isWindows = () =>
  typeof navigator !== "undefined" && /windows/i.test(navigator.userAgent ?? "");

export const newSshConfig = (): SshPart => ({
  host: "",
  port: 22,
  username: "",
  auth: { method: "password" },
  keepaliveSecs: 30,
  connectTimeoutSecs: 15,
});
export const newFtpConfig = (): FtpPart => ({
  host: "",
  port: 21,
  username: "",
  security: "none",
  passive: true,
  connectTimeoutSecs: 15,
});
export const newRdpConfig = (): RdpPart => ({
  host: "",
  port: 3389,
  username: "",
  security: "auto",
});
export const newVncConfig = (): VncPart => ({ host: "", port: 5900, shared: true });
export const newDbConfig = (): DbPart => ({
  engine: "postgres",
  host: "",
  port: 5432,
  username: "",
  tls: "prefer",
  connectTimeoutSecs: 15,
});
export const newWebConfig = (): WebPart => ({ url: "", ignoreCertErrors: false });
export const newWslConfig = (): WslPart => ({ distro: "" });
export const newTelnetConfig = (): TelnetPart => ({ host: "", port: 23, connectTimeoutSecs: 15 });
export const newShellConfig = (): ShellPart =>
  isWindows() ? { program: "powershell.exe", args: "-NoLogo" } : { program: "bash", args: "-l" };
export const newSerialConfig = (): SerialPart => ({
  port: "",
  baudRate: 9600,
  dataBits: 8,
  parity: "none",
  stopBits: 1,
  flowControl: "none",
});

type Obj = Record<string, unknown>;

/** A copy with `keys` trimmed and `dropEmpty` trimmed and removed when empty. */
function trimMembers<T extends object>(part: T, keys: string[], dropEmpty: string[] = []): T {
  const out: Obj = { ...(part as Obj) };
  for (const k of keys) {
    if (typeof out[k] === "string") out[k] = (out[k] as string).trim();
  }
  for (const k of dropEmpty) {
    if (typeof out[k] === "string") {
      out[k] = (out[k] as string).trim();
      if (out[k] === "") delete out[k];
    }
  }
  return out as T;
}

const kMaxMinutes = 10080;

/**
 * A page action's code as it runs: trimmed, without a leading "javascript:", and decoded when
 * it holds a percent escape and no white space (a pasted bookmarklet).
 */
export function cleanActionCode(code: string): string {
  let c = code.trim().replace(/^javascript:/i, "");
  if (/%[0-9a-f]{2}/i.test(c) && !/\s/.test(c)) {
    try {
      c = decodeURIComponent(c);
    } catch {
      // a stray "%" that is no escape stays as typed
    }
  }
  return c.trim();
}

export function normalizeWebActions(actions: readonly WebAction[]): WebAction[] {
  const kept: WebAction[] = [];
  for (const a of actions) {
    const code = cleanActionCode(a.code ?? "");
    if (code === "") continue;
    const out: WebAction = { ...a, name: (a.name ?? "").trim(), code };
    if (out.name === "") out.name = `Ação ${kept.length + 1}`;
    delete out.everyMinutes;
    if (typeof a.everyMinutes === "number" && a.everyMinutes > 0) {
      out.everyMinutes = Math.min(kMaxMinutes, Math.max(1, Math.round(a.everyMinutes)));
    }
    kept.push(out);
  }
  return kept;
}

function normalizeWeb(part: WebPart): WebPart {
  const web: WebPart = { ...part, url: part.url.trim() };
  if (Array.isArray(part.actions)) {
    const actions = normalizeWebActions(part.actions);
    if (actions.length > 0) web.actions = actions;
    else delete web.actions;
  }
  return web;
}

/** The type of the part held in member `K`. */
export type PartOf<K extends PartKey> = NonNullable<ConnectionNode[K]>;

interface PartRow<T> {
  create(): T;
  /** The part as saved; serial and local-shell parts are saved as typed. */
  normalize(part: T): T;
}

const asTyped = <T>(part: T) => part;

/** Every part a node may hold, by its member. */
export const kConnectionParts = {
  ssh: { create: newSshConfig, normalize: (p) => trimMembers(p, ["host", "username"]) },
  ftp: { create: newFtpConfig, normalize: (p) => trimMembers(p, ["host", "username"]) },
  rdp: { create: newRdpConfig, normalize: (p) => trimMembers(p, ["host", "username"], ["domain"]) },
  vnc: { create: newVncConfig, normalize: asTyped },
  db: {
    create: newDbConfig,
    normalize: (p) => trimMembers(p, ["host", "username"], ["database", "file", "authSource"]),
  },
  web: { create: newWebConfig, normalize: normalizeWeb },
  wsl: { create: newWslConfig, normalize: (p) => trimMembers(p, [], ["user", "startDir"]) },
  telnet: { create: newTelnetConfig, normalize: (p) => trimMembers(p, ["host"]) },
  shell: { create: newShellConfig, normalize: asTyped },
  serial: { create: newSerialConfig, normalize: asTyped },
} satisfies { [K in PartKey]: PartRow<PartOf<K>> };
