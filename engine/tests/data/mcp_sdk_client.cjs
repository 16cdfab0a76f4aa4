// Drives `pyrvane-engine cards-mcp <launch id>` with the MCP TypeScript SDK's
// own client over stdio: connect, list the tools, call one, and print what
// came back as one JSON line. Run with NODE_PATH naming the node_modules that
// hold @modelcontextprotocol/sdk.
//
//   node mcp_sdk_client.cjs <engine program> <launch id> <tool> <arguments as JSON>
"use strict";
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");

async function main() {
  const [engine, launch, tool, args] = process.argv.slice(2);
  const transport = new StdioClientTransport({
    command: engine,
    args: ["cards-mcp", launch],
    env: process.env,
    stderr: "inherit",
  });
  const client = new Client({ name: "pyrvane-interop", version: "1.0.0" });
  await client.connect(transport);
  const tools = await client.listTools();
  const result = await client.callTool({ name: tool, arguments: JSON.parse(args) });
  await client.ping();
  const out = {
    server: client.getServerVersion(),
    capabilities: client.getServerCapabilities(),
    instructions: client.getInstructions(),
    tools: tools.tools.map((t) => t.name),
    result,
  };
  await client.close();
  process.stdout.write(JSON.stringify(out) + "\n");
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + "\n");
  process.exit(1);
});
