import { describe, expect, it } from "vitest";
import { clipToolOutput, maskSecrets } from "./mask";

describe("maskSecrets", () => {
  it.each([
    [
      "a private key block",
      "before\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA\n-----END OPENSSH PRIVATE KEY-----\nafter",
      "before\n[CHAVE PRIVADA REMOVIDA]\nafter",
    ],
    [
      "a key block cut short",
      "x\n-----BEGIN RSA PRIVATE KEY-----\nMIIE\nmore",
      "x\n[CHAVE PRIVADA REMOVIDA]",
    ],
    ["a bearer header", "Authorization: Bearer abcdefgh12345", "Authorization: *** ***"],
    ["basic in any case", "auth header basic dXNlcjpwYXNz", "auth header basic ***"],
    ["a password assignment", "DB_PASSWORD=hunter22 next", "DB_PASSWORD=*** next"],
    [
      "a quoted JSON secret",
      '{"client_secret": "s3 cr3t", "a": 1}',
      '{"client_secret": ***, "a": 1}',
    ],
    ["a URL with credentials", "postgres://app:p4ss@db:5432/x", "postgres://app:***@db:5432/x"],
    ["an AWS key id", "key AKIAABCDEFGHIJKLMNOP end", "key *** end"],
    ["a hosted API token", "export K=sk-ant-api03-abcdefgh", "export K=***"],
    ["a GitHub token", "ghp_abcdefghijklmnopqrstuv", "***"],
    ["a JSON web token", "jwt eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0.SflKxwRJSMeKKF2QT4", "jwt ***"],
  ])("masks %s", (_name, text, expected) => {
    expect(maskSecrets(text)).toBe(expected);
  });

  it("leaves ordinary output alone", () => {
    const text = "Filesystem Size Used\n/dev/sda1 50G 20G\nload average: 0.1";
    expect(maskSecrets(text)).toBe(text);
  });
});

describe("clipToolOutput", () => {
  it.each([
    [20000, 12000, 3600, 8400],
    [10000, 6000, 1800, 4200],
  ])("keeps the start and the end of %i characters at %i", (length, limit, head, tail) => {
    const text = Array.from({ length }, (_, i) => String.fromCharCode(97 + (i % 26))).join("");
    const out = clipToolOutput(text, limit);
    const marker = `\n…[${length - limit} caracteres omitidos]…\n`;
    expect(out).toBe(text.slice(0, head) + marker + text.slice(length - tail));
  });
  it("keeps a text at the limit whole", () => {
    expect(clipToolOutput("x".repeat(12000))).toBe("x".repeat(12000));
  });
});
