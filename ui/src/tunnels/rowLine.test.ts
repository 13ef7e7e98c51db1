import { afterEach, describe, expect, it } from "vitest";
import type { Tunnel } from "../connections/types";
import { useLanguageStore } from "../i18n/languageStore";
import { tunnelRowLine } from "./rowLine";

const tunnel = (kind: Tunnel["kind"]): Tunnel => ({
  id: "t",
  name: "T",
  kind,
  sshConnectionId: "c",
  bindHost: "127.0.0.1",
  bindPort: 1080,
  destHost: "db",
  destPort: 5432,
});

describe("a tunnel row's line", () => {
  afterEach(() => useLanguageStore.getState().setPref("pt"));
  it.each([
    ["dynamic", "pt", "-D 127.0.0.1:1080 (SOCKS5) · via bastion"],
    ["local", "pt", "Local · -L 127.0.0.1:1080 → db:5432 · via bastion"],
    ["remote", "en", "Remote · -R 127.0.0.1:1080 → db:5432 · via bastion"],
  ] as const)("%s in %s names its kind once", (kind, lang, line) => {
    useLanguageStore.getState().setPref(lang);
    expect(tunnelRowLine(tunnel(kind), "bastion")).toBe(line);
  });
});
