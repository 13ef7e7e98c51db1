import { describe, expect, it } from "vitest";
import { shownFingerprint } from "./fingerprint";

// SHA-256 of "abc": base64 as the back end sends it, hex pairs as `openssl x509 -fingerprint
// -sha256` prints a digest.
const abcBase64 = "SHA256:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0";
const abcHex =
  "BA:78:16:BF:8F:01:CF:EA:41:41:40:DE:5D:AE:22:23:B0:03:61:A3:96:17:7A:9C:B4:10:FF:61:F2:00:15:AD";

describe("shownFingerprint", () => {
  it.each([
    ["rdp", abcBase64, abcHex],
    ["ftps", abcBase64, abcHex],
    // An SSH host key stays as OpenSSH prints it.
    ["ssh", abcBase64, abcBase64],
    // Anything else is shown as it came.
    ["rdp", "SHA256:short", "SHA256:short"],
    ["rdp", "MD5:aa:bb", "MD5:aa:bb"],
  ])("%s %s → %s", (kind, fingerprint, shown) => {
    expect(shownFingerprint(kind, fingerprint)).toBe(shown);
  });
});
