// The official MCP SDK client against Pallwyn: over HTTP with a bearer token, or over stdio
// through `pallwyn --mcp-stdio`. Runs initialize, tools/list, one tools/call and ping, and
// prints what it got as one JSON line.
//   node client.mjs http <url> <token> <tool> <arguments JSON>
//   node client.mjs stdio <pallwyn> <XDG_DATA_HOME> <tool> <arguments JSON>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [mode, where, secret, tool, args] = process.argv.slice(2);

const transport =
  mode === "http"
    ? new StreamableHTTPClientTransport(new URL(where), {
        requestInit: { headers: { Authorization: `Bearer ${secret}` } },
      })
    : new StdioClientTransport({
        command: where,
        args: ["--mcp-stdio"],
        env: { ...process.env, XDG_DATA_HOME: secret },
        stderr: "inherit",
      });

const client = new Client({ name: "sdk-peer", version: "1.0.0" });
try {
  await client.connect(transport);
  const out = {
    server: client.getServerVersion(),
    capabilities: client.getServerCapabilities(),
    instructions: client.getInstructions(),
  };
  out.tools = (await client.listTools()).tools;
  out.call = await client.callTool({ name: tool, arguments: JSON.parse(args) });
  out.ping = await client.ping();
  console.log(JSON.stringify(out));
  await client.close();
} catch (e) {
  console.log(JSON.stringify({ error: String(e?.message ?? e) }));
  process.exitCode = 1;
  await client.close().catch(() => {});
}
