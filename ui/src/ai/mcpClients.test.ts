import { describe, expect, it } from "vitest";
import {
  ClientConfigError,
  claudeCodeCommand,
  claudeDesktopSnippet,
  mergeClaudeDesktopConfig,
  vsCodeSnippet,
} from "./mcpClients";

const exe = "/opt/pallwyn/pallwyn";
const entry = { command: exe, args: ["--mcp-stdio"] };

describe("mergeClaudeDesktopConfig", () => {
  it("replaces only our entry and keeps the others", () => {
    const old = JSON.stringify({
      theme: "dark",
      mcpServers: { other: { command: "x" }, pallwyn: { command: "old" } },
    });
    const { text, replaced } = mergeClaudeDesktopConfig(old, exe);
    expect(replaced).toBe(true);
    expect(text.endsWith("}\n")).toBe(true);
    expect(JSON.parse(text)).toEqual({
      theme: "dark",
      mcpServers: { other: { command: "x" }, pallwyn: entry },
    });
  });

  it.each([
    ["an empty file", "", { mcpServers: { pallwyn: entry } }],
    ["a byte-order mark and blanks", "\uFEFF  \n", { mcpServers: { pallwyn: entry } }],
    ["no servers yet: placed first", '{"a":1}', { mcpServers: { pallwyn: entry }, a: 1 }],
    [
      "servers that are no object",
      '{"a":1,"mcpServers":"x"}',
      { mcpServers: { pallwyn: entry }, a: 1 },
    ],
  ])("adds the entry to %s", (_name, old, expected) => {
    const { text, replaced } = mergeClaudeDesktopConfig(old, exe);
    expect(replaced).toBe(false);
    expect(JSON.parse(text)).toEqual(expected);
    expect(Object.keys(JSON.parse(text))[0]).toBe("mcpServers");
  });

  it("reads servers given as an array as members named by their index, in place", () => {
    const { text, replaced } = mergeClaudeDesktopConfig(
      '{"a":1,"mcpServers":[{"command":"x"}],"b":2}',
      exe,
    );
    expect(replaced).toBe(false);
    expect(Object.keys(JSON.parse(text))).toEqual(["a", "mcpServers", "b"]);
    expect(JSON.parse(text).mcpServers).toEqual({ 0: { command: "x" }, pallwyn: entry });
  });

  it("replaces an existing entry where it stands", () => {
    const old = '{"mcpServers":{"a":{},"pallwyn":{"command":"old"},"z":{}}}';
    const { text } = mergeClaudeDesktopConfig(old, exe);
    expect(Object.keys(JSON.parse(text).mcpServers)).toEqual(["a", "pallwyn", "z"]);
  });

  it.each(["{broken", "[]", '"text"', "3", "null"])("refuses %j", (old) => {
    expect(() => mergeClaudeDesktopConfig(old, exe)).toThrow(ClientConfigError);
  });
});

describe("client configuration texts", () => {
  const cfg = { url: "http://127.0.0.1:8765/mcp", token: "t0k", exe };
  it("writes each client's form", () => {
    expect(claudeDesktopSnippet(cfg)).toBe(
      `"mcpServers": ${JSON.stringify({ pallwyn: entry }, null, 2)},`,
    );
    expect(claudeCodeCommand(cfg)).toBe(
      'claude mcp add --transport http --scope user pallwyn http://127.0.0.1:8765/mcp --header "Authorization: Bearer t0k"',
    );
    const vs = vsCodeSnippet(cfg);
    expect(vs.startsWith('"pallwyn": ')).toBe(true);
    expect(JSON.parse(vs.slice('"pallwyn": '.length))).toEqual({
      type: "http",
      url: cfg.url,
      headers: { Authorization: "Bearer t0k" },
    });
  });
});
