// The port list and address range parsers of the port check and the network scan, the
// well-known port labels and the presets. No screens here.
import { kConnectionKinds } from "../connections/kinds";
import type { Protocol } from "../connections/types";

export const MAX_SCAN_ADDRESSES = 1024;
export const MAX_CHECK_PORTS = 1024;
export const MAX_SCAN_PORTS = 16;
/** A port check of more ports than this warns first. */
export const PORT_WARNING_THRESHOLD = 32;

export const PORT_NAMES: Readonly<Record<number, string>> = {
  21: "FTP",
  22: "SSH",
  23: "Telnet",
  80: "HTTP",
  102: "S7 (Siemens)",
  135: "RPC",
  139: "NetBIOS",
  443: "HTTPS",
  445: "SMB",
  502: "Modbus TCP",
  990: "FTPS",
  1433: "SQL Server",
  1883: "MQTT",
  3306: "MySQL",
  3389: "RDP",
  4840: "OPC UA",
  5432: "PostgreSQL",
  5900: "VNC",
  8080: "HTTP alt.",
  8883: "MQTT TLS",
  44818: "EtherNet/IP",
};

export interface PortPreset {
  /** Portuguese label, shown through the translation. */
  label: string;
  /** What the preset puts into the port field. */
  text: string;
}

export const PORT_PRESETS: readonly PortPreset[] = [
  { label: "Linux", text: "22, 80, 443" },
  { label: "Windows", text: "135, 445, 3389, 5985" },
  { label: "Web", text: "80, 443, 8080, 8443" },
  { label: "Industrial", text: "102, 502, 4840, 44818, 1883" },
  { label: "Varredura 1–1024", text: "1-1024" },
];

export const DEFAULT_CHECK_PORTS = [22, 80, 443, 3389];
export const DEFAULT_SCAN_PORTS = "22, 80, 443, 3389, 5900";

const pieces = (text: string) => text.split(/[\s,;]+/).filter((p) => p !== "");

export type PortListError = { kind: "invalid"; piece: string } | { kind: "tooMany"; max: number };

export interface PortList {
  ports: number[];
  error?: PortListError;
}

export function parsePortList(text: string): PortList {
  const ports: number[] = [];
  const seen = new Set<number>();
  for (const piece of pieces(text)) {
    const m = /^(\d+)(?:-(\d+))?$/.exec(piece);
    const first = m ? Number(m[1]) : NaN;
    const last = m ? Number(m[2] ?? m[1]) : NaN;
    if (!m || first < 1 || last > 65535 || last < first) {
      return { ports, error: { kind: "invalid", piece } };
    }
    if (last - first >= MAX_CHECK_PORTS) {
      return { ports, error: { kind: "tooMany", max: MAX_CHECK_PORTS } };
    }
    for (let p = first; p <= last; p++) {
      if (!seen.has(p)) {
        seen.add(p);
        ports.push(p);
      }
    }
  }
  if (ports.length > MAX_CHECK_PORTS) {
    return { ports, error: { kind: "tooMany", max: MAX_CHECK_PORTS } };
  }
  return { ports };
}

/** Four dotted groups of one to three digits, each at most 255, as a 32-bit number. */
function readAddress(text: string): number | null {
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(text.trim());
  if (!m) return null;
  const groups = m.slice(1).map(Number);
  if (groups.some((g) => g > 255)) return null;
  return groups.reduce((n, g) => n * 256 + g, 0);
}

const dotted = (n: number) => [n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255].join(".");

export function isPrivateIpv4(text: string): boolean {
  const n = readAddress(text);
  if (n === null) return false;
  const a = n >>> 24;
  const b = (n >>> 16) & 255;
  return (
    a === 10 ||
    a === 127 ||
    (a === 172 && b >= 16 && b <= 31) ||
    (a === 192 && b === 168) ||
    (a === 169 && b === 254) ||
    (a === 100 && b >= 64 && b <= 127)
  );
}

export type ScanRange =
  | { ok: true; ips: string[] }
  | { ok: false; kind: "invalid" | "tooMany" | "public"; detail: string };

const kSetLimit = 4096;

/** One piece as its first and last address, or the refusal. */
function readPiece(piece: string): { from: number; to: number; edges: boolean } | ScanRange {
  const invalid: ScanRange = { ok: false, kind: "invalid", detail: piece };
  const cidr = /^([^/]*)\/(\d{1,2})$/.exec(piece);
  if (cidr) {
    const addr = readAddress(cidr[1] as string);
    const p = Number(cidr[2]);
    if (addr === null || p > 32) return invalid;
    if (p < 22) return { ok: false, kind: "tooMany", detail: piece };
    const size = 2 ** (32 - p);
    const from = Math.floor(addr / size) * size;
    return { from, to: from + size - 1, edges: size > 2 };
  }
  if (piece.includes("-")) {
    const [startText, endText, ...rest] = piece.split("-");
    if (rest.length > 0) return invalid;
    const from = readAddress(startText as string);
    if (from === null) return invalid;
    let to: number | null;
    if (/^\d+$/.test(endText as string)) {
      const last = Number(endText);
      if (last > 255) return invalid;
      to = Math.floor(from / 256) * 256 + last;
    } else {
      to = readAddress(endText as string);
    }
    if (to === null || to < from) return invalid;
    return { from, to, edges: false };
  }
  const one = readAddress(piece);
  return one === null ? invalid : { from: one, to: one, edges: false };
}

export function parseScanRange(text: string): ScanRange {
  const parts = pieces(text);
  if (parts.length === 0) return { ok: false, kind: "invalid", detail: "" };
  const set = new Set<number>();
  for (const piece of parts) {
    const read = readPiece(piece);
    if ("ok" in read) return read;
    let from = read.from;
    let to = read.to;
    if (read.edges) {
      from += 1;
      to -= 1;
    }
    let fresh = 0;
    for (let n = from; n <= to && set.size + fresh <= kSetLimit; n++) if (!set.has(n)) fresh++;
    if (set.size + fresh > kSetLimit) return { ok: false, kind: "tooMany", detail: piece };
    for (let n = from; n <= to; n++) set.add(n);
  }
  if (set.size > MAX_SCAN_ADDRESSES) {
    return { ok: false, kind: "tooMany", detail: String(set.size) };
  }
  const ips = [...set].sort((a, b) => a - b).map(dotted);
  const outside = ips.find((ip) => !isPrivateIpv4(ip));
  if (outside) return { ok: false, kind: "public", detail: outside };
  return { ok: true, ips };
}

/** The label of a port with its service name, as the scan's table shows it. */
export const portWithName = (p: number) => (PORT_NAMES[p] ? `${p} ${PORT_NAMES[p]}` : String(p));

/**
 * The protocol a new connection to a scanned host takes, from its open ports: the first kind,
 * in the picker's order, with one of its scan ports open (the first of those that is).
 */
export function protocolForOpenPorts(open: readonly number[]): { protocol: string; port?: number } {
  for (const [protocol, kind] of Object.entries(kConnectionKinds) as [
    Protocol,
    (typeof kConnectionKinds)[Protocol],
  ][]) {
    const port = kind.scanPorts?.find((p) => open.includes(p));
    if (port !== undefined) return { protocol, port };
  }
  return { protocol: "ssh" };
}
