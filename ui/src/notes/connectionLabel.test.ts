import { describe, expect, it } from "vitest";
import { connectionLabel } from "./links";

describe("a connection in the link picker", () => {
  it.each([
    ["ssh", { protocol: "ssh", ssh: { host: "h", username: "u", port: 22 } }, "u@h:22"],
    // SFTP keeps its settings in the SSH part.
    ["sftp", { protocol: "sftp", ssh: { host: "f", username: "u", port: 2222 } }, "u@f:2222"],
    ["no kind", { ssh: { host: "h", port: 22 } }, "h:22"],
    ["web", { protocol: "web", web: { url: "https://x" } }, "https://x"],
    ["wsl", { protocol: "wsl", wsl: { distro: "Debian" } }, ""],
    ["unknown kind", { protocol: "x2", x2: { host: "n", port: 7 } }, "n:7"],
    ["hostile part", { protocol: "rdp", rdp: ["not", "a", "part"] }, ""],
  ])("%s", (_n, node, summary) =>
    expect(connectionLabel(node as Record<string, unknown>).summary).toBe(summary),
  );
});
