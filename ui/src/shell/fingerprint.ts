// How a server's fingerprint is shown in the trust prompt. A certificate's SHA-256 (RDP, FTPS)
// in the hex pairs with colons that certificate tools print, so it can be compared with
// theirs; an SSH host key's as OpenSSH prints it ("SHA256:" and base64).

export function shownFingerprint(kind: string, fingerprint: string): string {
  if (kind !== "rdp" && kind !== "ftps") return fingerprint;
  const m = /^SHA256:([A-Za-z0-9+/]{43})=?$/.exec(fingerprint);
  if (!m) return fingerprint;
  let bytes: string;
  try {
    bytes = atob(`${m[1]}=`);
  } catch {
    return fingerprint;
  }
  if (bytes.length !== 32) return fingerprint;
  return [...bytes]
    .map((c) => c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0"))
    .join(":");
}
