import { describe, expect, it } from "vitest";
import type { ConnectionNode, Secret } from "../connections/types";
import type { ApprovalAnswer, ApprovalRequest, ToolContext } from "../ai/toolTypes";
import type { ExecResult } from "../ipc/ai";
import type { ToolEnv } from "./toolKit";
import { ASSISTANT_TOOLS, mcpServed, runAssistantTool } from "./toolTable";
import { type AiSettings, kAiDefaults } from "../ai/settings";

const ssh = (id: string, name: string, method = "key"): ConnectionNode =>
  ({
    kind: "connection",
    id,
    name,
    protocol: "ssh",
    ssh: { host: `${name}.lan`, port: 22, username: "u", auth: { method } },
  }) as unknown as ConnectionNode;

const workspace = {
  projects: [
    {
      name: "Prod",
      nodes: [
        ssh("c1", "web"),
        {
          kind: "folder",
          name: "db",
          children: [ssh("c2", "Banco", "password"), ssh("c3", "dup")],
        },
        ssh("c4", "dup"),
        {
          kind: "connection",
          id: "c5",
          name: "desk",
          protocol: "rdp",
          rdp: { host: "pc", port: 3389 },
        },
      ],
    },
  ],
};

function fakeEnv(over: Partial<AiSettings> = {}, exec?: Partial<ExecResult>) {
  const calls: Array<{ cmd: string; args: unknown[] }> = [];
  const audits: Array<Record<string, unknown>> = [];
  let settings: AiSettings = { ...kAiDefaults, ...over };
  let passwordAnswer: "cancelled" | Secret | undefined = undefined;
  let prompts = 0;
  const env: ToolEnv = {
    workspace: () => workspace,
    settings: () => settings,
    allowPermanently: (id) => {
      settings = { ...settings, allowedConnections: [...settings.allowedConnections, id] };
    },
    withJumpChain: (n) => n,
    askPassword: async () => {
      prompts++;
      return passwordAnswer;
    },
    exec: async (...args) => {
      calls.push({ cmd: "exec", args });
      return {
        stdout: "",
        stderr: "",
        exitCode: 0,
        timedOut: false,
        cancelled: false,
        truncated: false,
        ...exec,
      };
    },
    execCancel: async (id) => calls.push({ cmd: "cancel", args: [id] }),
    audit: async (entry) => audits.push(entry),
    ping: async (host) => {
      calls.push({ cmd: "ping", args: [host] });
      return { ip: "10.0.0.9", ms: 3, ttl: 64, error: null };
    },
    portCheck: async (_id, _h, ports, _t, onResult) => {
      calls.push({ cmd: "ports", args: [ports] });
      const out = ports.map((port) => ({
        port,
        status: port === 22 ? ("open" as const) : ("closed" as const),
        ms: port === 22 ? 1 : null,
        error: null,
      }));
      out.forEach(onResult);
      return out;
    },
    netScan: async (...args) => {
      calls.push({ cmd: "scan", args });
      return [];
    },
    portCancel: async () => null,
    resolve: async () => "10.0.0.3",
    mtrProbe: async (ip, ttl) => ({
      ip: ttl === 3 ? ip : `10.9.9.${ttl}`,
      ms: ttl,
      reached: ttl === 3,
      error: null,
    }),
    openConnection: (id) => calls.push({ cmd: "open", args: [id] }),
    sleep: async () => undefined,
    uuid: () => "id-1",
  };
  return {
    env,
    calls,
    audits,
    answerPassword: (a: "cancelled" | Secret | undefined) => void (passwordAnswer = a),
    prompts: () => prompts,
    settings: () => settings,
  };
}

function ctx(answers: ApprovalAnswer[] = []) {
  const asked: ApprovalRequest[] = [];
  const c: ToolContext = {
    ask: async (r) => {
      asked.push(r);
      return answers.shift() ?? { ok: false };
    },
    progress: () => undefined,
    stopped: () => false,
    onStop: () => undefined,
    sessionAllowed: new Set(),
    typedSecrets: new Map(),
    requestText: "pedido",
  };
  return { c, asked };
}

const run = (name: string, input: Record<string, unknown>, c: ToolContext, env: ToolEnv) =>
  runAssistantTool({ id: "x", name, input }, c, env);

describe("run_command", () => {
  it("runs a read-only command on an allowed connection without a card, audited as auto", async () => {
    const f = fakeEnv(
      { autoApproveReadOnly: true, allowedConnections: ["c1"] },
      { stdout: "up 3 days" },
    );
    const { c, asked } = ctx();
    const r = await run(
      "run_command",
      { connection: "WEB", command: "uptime", reason: "r" },
      c,
      f.env,
    );
    expect(asked).toEqual([]);
    expect(r).toEqual({
      content: "$ uptime\ncódigo de saída: 0\n--- stdout ---\nup 3 days",
      isError: false,
      title: "web: uptime",
    });
    expect(f.audits).toEqual([
      {
        request: "pedido",
        tool: "run_command",
        connection: "web",
        host: "web.lan",
        command: "uptime",
        approved: "auto",
        exitCode: 0,
        timedOut: false,
      },
    ]);
  });

  it("runs the edited command, allows the connection for the conversation and for good when ticked", async () => {
    const f = fakeEnv();
    const { c, asked } = ctx([{ ok: true, command: " df -h ", always: true }]);
    const r = await run(
      "run_command",
      { connection: "c1", command: "rm -rf /tmp/x", reason: "limpar" },
      c,
      f.env,
    );
    expect(asked[0]).toMatchObject({
      command: "rm -rf /tmp/x",
      risk: "dangerous",
      offerAlways: true,
      message: "limpar",
    });
    expect(f.calls[0]?.args[3]).toBe("df -h");
    expect(r.content.startsWith("$ df -h\n")).toBe(true);
    expect(r.content.endsWith("(sem saída)")).toBe(true);
    expect(f.audits[0]).toMatchObject({ command: "df -h", approved: "user" });
    expect(c.sessionAllowed.has("c1")).toBe(true);
    expect(f.settings().allowedConnections).toEqual(["c1"]);
  });

  it("answers a refusal to the model and audits it", async () => {
    const f = fakeEnv();
    const { c } = ctx([{ ok: false }]);
    const r = await run("run_command", { connection: "c1", command: "uptime" }, c, f.env);
    expect(r).toEqual({
      content:
        "O usuário recusou este comando. Pergunte o que ele prefere ou siga por outro caminho.",
      isError: true,
      title: "web: uptime",
    });
    expect(f.calls).toEqual([]);
    expect(f.audits[0]).toMatchObject({ approved: false, command: "uptime" });
  });

  it("asks a password once per conversation; a cancelled prompt is an error", async () => {
    const f = fakeEnv({ autoApproveReadOnly: true, allowedConnections: ["c2"] });
    const { c } = ctx();
    f.answerPassword("cancelled");
    const cancelled = await run(
      "run_command",
      { connection: "banco", command: "uptime" },
      c,
      f.env,
    );
    expect(cancelled.content).toBe("O usuário não informou a senha da conexão.");
    f.answerPassword({ password: "pw" });
    await run("run_command", { connection: "banco", command: "uptime" }, c, f.env);
    await run("run_command", { connection: "banco", command: "df" }, c, { ...f.env });
    expect(f.prompts()).toBe(2);
    expect(f.calls.filter((x) => x.cmd === "exec").map((x) => x.args[2])).toEqual([
      { password: "pw" },
      { password: "pw" },
    ]);
  });

  it("masks and clips the output, and says why it ended", async () => {
    const secretOut = `token=abc123\n${"x".repeat(20000)}`;
    const f = fakeEnv(
      { autoApproveReadOnly: true, allowedConnections: ["c1"] },
      {
        stdout: secretOut,
        stderr: "Authorization: Bearer abcdefghijk",
        exitCode: null,
        timedOut: true,
        truncated: true,
      },
    );
    const r = await run("run_command", { connection: "c1", command: "cat log" }, ctx().c, f.env);
    const lines = r.content.split("\n");
    expect(lines[1]).toBe(
      "código de saída: desconhecido (tempo limite esgotado; o comando foi interrompido) (saída cortada em 64 KB)",
    );
    expect(r.content).toContain("token=***");
    expect(r.content).toContain("caracteres omitidos");
    expect(r.content).not.toContain("abcdefghijk");
  });

  it.each([
    ["dup", 'Há 2 conexões com o nome "dup"; use o id: c3 (Prod/db), c4 (Prod)'],
    ["nada", 'Conexão "nada" não encontrada. Use list_connections.'],
    ["desk", 'A conexão "desk" é do tipo rdp; a IA só executa comandos em conexões SSH.'],
  ])("refuses the connection %s", async (name, message) => {
    const f = fakeEnv();
    const r = await run("run_command", { connection: name, command: "ls" }, ctx().c, f.env);
    expect(r).toMatchObject({ content: message, isError: true });
  });
});

describe("the other tools", () => {
  it("lists connections without user names", async () => {
    const f = fakeEnv({ allowedConnections: ["c1"] });
    const r = await run("list_connections", { filter: "WEB" }, ctx().c, f.env);
    expect(r).toEqual({
      content:
        "id | nome | tipo | host | projeto/pasta | permissão\nc1 | web | ssh | web.lan:22 | Prod | IA liberada\n(run_command só funciona em conexões do tipo ssh)",
      title: '"WEB": 1',
    });
    expect((await run("list_connections", { filter: "zzz" }, ctx().c, f.env)).content).toBe(
      'Nenhuma conexão com "zzz".',
    );
  });

  it("tests the well-known ports without asking, and asks for more than 32", async () => {
    const f = fakeEnv();
    const first = ctx();
    const r = await run("check_ports", { host: "h" }, first.c, f.env);
    expect(first.asked).toEqual([]);
    expect((f.calls[0]?.args[0] as number[]).length).toBe(21);
    expect(r.content.split("\n")[1]).toBe("Abertas: 22 (SSH) 1 ms");
    const many = ctx([{ ok: false }]);
    const refused = await run("check_ports", { host: "h", ports: "1-33" }, many.c, f.env);
    expect(many.asked).toHaveLength(1);
    expect(refused.content).toBe("O usuário recusou a varredura de portas.");
  });

  it("never scans a public range", async () => {
    const f = fakeEnv();
    const r = await run("scan_network", { range: "8.8.8.0/24" }, ctx([{ ok: true }]).c, f.env);
    expect(r.isError).toBe(true);
    expect(r.content.startsWith("Varredura recusada: só redes privadas")).toBe(true);
    expect(f.calls).toEqual([]);
  });

  it("stops the route at the hop that reaches the target", async () => {
    const f = fakeEnv();
    const r = await run("traceroute", { host: "alvo" }, ctx().c, f.env);
    expect(r.content).toBe(
      "traceroute alvo (10.0.0.3)\n1  10.9.9.1  1 ms\n2  10.9.9.2  2 ms\n3  10.0.0.3  3 ms",
    );
  });

  it("pings the asked count and sums it up", async () => {
    const f = fakeEnv();
    const r = await run("ping", { host: "h", count: 2 }, ctx().c, f.env);
    expect(r.content).toBe(
      "ping h (10.0.0.9): 2 enviados, 2 recebidos, 0% de perda mín/méd/máx = 3/3/3 ms\nresposta de 10.0.0.9: tempo=3 ms ttl=64\nresposta de 10.0.0.9: tempo=3 ms ttl=64",
    );
  });

  it("asks before opening a tab on a connection not allowed", async () => {
    const f = fakeEnv();
    const refused = await run(
      "open_terminal",
      { connection: "web" },
      ctx([{ ok: false }]).c,
      f.env,
    );
    expect(refused.content).toBe("O usuário não quis abrir a aba.");
    const opened = await run("open_terminal", { connection: "web" }, ctx([{ ok: true }]).c, f.env);
    expect(opened).toEqual({ content: 'Aba de "web" aberta para o usuário.', title: "web" });
    expect(f.calls).toEqual([{ cmd: "open", args: ["c1"] }]);
  });

  it.each([
    ["nope", {}, "Ferramenta desconhecida: nope"],
    // Names that every object answers are no tools either.
    ["constructor", {}, "Ferramenta desconhecida: constructor"],
    ["__proto__", {}, "Ferramenta desconhecida: __proto__"],
    ["ping", { __invalid: "{host" }, "Argumentos em JSON inválido: {host"],
    ["ping", {}, "Informe o host."],
  ])("answers %s %j with an error", async (name, input, message) => {
    const r = await run(name, input, ctx().c, fakeEnv().env);
    expect(r).toMatchObject({ content: message, isError: true });
  });
});

describe("the table", () => {
  const names = [
    "list_connections",
    "run_command",
    "ping",
    "check_ports",
    "scan_network",
    "traceroute",
    "open_terminal",
  ];

  it("offers the model and MCP clients the same tools, in one order, each with its schema", () => {
    expect(ASSISTANT_TOOLS.map((t) => t.name)).toEqual(names);
    const served = mcpServed();
    expect(served.tools).toEqual(
      ASSISTANT_TOOLS.map((t) => ({
        name: t.name,
        description: t.description,
        inputSchema: t.parameters,
      })),
    );
    expect(served.instructions).toContain("list_connections");
    for (const t of ASSISTANT_TOOLS) {
      expect(t.parameters).toMatchObject({ type: "object", additionalProperties: false });
    }
  });
});
