import { describe, expect, it } from "vitest";
import { oneLine } from "./oneLine";

describe("oneLine", () => {
  it.each([
    [
      "a server's message and its hint",
      'connection to server at "127.0.0.1", port 5 failed: Conexão recusada\n\tIs the server running on that host and accepting TCP/IP connections?\n',
      'connection to server at "127.0.0.1", port 5 failed: Conexão recusada. Is the server running on that host and accepting TCP/IP connections?',
    ],
    ["a line that ends its sentence", "Falhou.\nTente de novo", "Falhou. Tente de novo"],
    ["a line that leads on", "motivo:\r\n  senha", "motivo: senha"],
    ["blank lines", "\n\n  \n", ""],
    ["one line", "  só isto ", "só isto"],
  ])("%s", (_what, text, want) => {
    expect(oneLine(text)).toBe(want);
  });
});
