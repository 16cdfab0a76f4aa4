// The computer-use driver's MCP server as the tests' fake driver serves it
// (`pv_fake_cua_driver mcp ...` runs this script): made with the MCP
// TypeScript SDK's own Server and stdio transport, serving "list_windows",
// "get_window_state" and "end_session". Run with NODE_PATH naming the
// node_modules that hold @modelcontextprotocol/sdk.
//
// The answers:
//   list_windows       {"windows": [one window]}, as structured content and
//                      as JSON text (only as text with {"form": "text"})
//   get_window_state   {"asked": <its arguments>, "elements": [two elements]}
//   end_session        {"ended": true, "pid", "env" (DO_NOT_TRACK and
//                      CUA_DRIVER_RS_UPDATE_CHECK), "stderr" (what fd 2 is)}
// With the argument "mark" (a path) a tool first writes its name there.
// Any tool misbehaves as its argument "fake" says:
//   "slow"             answers after "ms" milliseconds
//   "exit"             the process ends without answering
//   "garbage"          a line that is not JSON first, then the answer
//   "unknown-id"       an answer to an id never asked first, then the answer
//   "refuse"           isError with the text "window 7 is gone"
//   "refuse-silently"  isError without content
//   "not-json"         a first text item that is not JSON, a second that is
//   "null-structured"  structured content null, then as "not-json" (written
//                      by hand: the SDK would not send null); with "json"
//                      true the first text item is {"from":"text"}
// With PV_FAKE_CUA_MCP=silent in its environment the server reads its input
// and never answers, not even the handshake.
// Fixture files, read again at each call, when these name them:
//   PV_FAKE_CUA_WINDOWS   the whole "list_windows" answer
//   PV_FAKE_CUA_ELEMENTS  an object of element lists by window_id: the
//                         "elements" of "get_window_state" (none for others)
// With PV_FAKE_CUA_TOOL_LOG naming a file, each call appends its tool's name
// and a line feed to it.
"use strict";
const fs = require("fs");
const { Server } = require("@modelcontextprotocol/sdk/server/index.js");
const { StdioServerTransport } = require("@modelcontextprotocol/sdk/server/stdio.js");
const { CallToolRequestSchema, ListToolsRequestSchema } = require("@modelcontextprotocol/sdk/types.js");

const WINDOWS = {
  windows: [
    {
      pid: 4242,
      window_id: 7,
      app_name: "Files",
      title: "Home",
      bounds: { x: 10, y: 20, width: 800, height: 600 },
      z_index: 0,
      is_on_screen: true,
      layer: 0,
    },
  ],
};

const ELEMENTS = [
  { role: "button", label: "Save", value: null, frame: { x: 30, y: 40, width: 60, height: 20 } },
  { role: "text field", label: "Name", value: "report.txt", frame: { x: 100, y: 40, width: 200, height: 20 } },
];

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function line(message) {
  process.stdout.write(JSON.stringify(message) + "\n");
}

function both(value) {
  return { content: [{ type: "text", text: JSON.stringify(value) }], structuredContent: value };
}

function fixture(variable) {
  const file = process.env[variable];
  return file ? JSON.parse(fs.readFileSync(file, "utf8")) : undefined;
}

function valueOf(name, args) {
  if (name === "list_windows") return fixture("PV_FAKE_CUA_WINDOWS") ?? WINDOWS;
  if (name === "get_window_state") {
    const byWindow = fixture("PV_FAKE_CUA_ELEMENTS");
    if (byWindow !== undefined) return { asked: args, elements: byWindow[String(args.window_id)] ?? [] };
    return { asked: args, elements: ELEMENTS };
  }
  let stderr = "";
  try {
    stderr = fs.readlinkSync("/proc/self/fd/2");
  } catch (e) {
    stderr = String(e);
  }
  return {
    ended: true,
    pid: process.pid,
    env: {
      DO_NOT_TRACK: process.env.DO_NOT_TRACK ?? null,
      CUA_DRIVER_RS_UPDATE_CHECK: process.env.CUA_DRIVER_RS_UPDATE_CHECK ?? null,
    },
    stderr,
  };
}

async function main() {
  if (process.env.PV_FAKE_CUA_MCP === "silent") {
    process.stdin.resume();
    setInterval(() => {}, 1 << 30);
    return;
  }
  const server = new Server({ name: "fake-cua-driver", version: "0.36.0" }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({
    tools: ["list_windows", "get_window_state", "end_session"].map((name) => ({
      name,
      inputSchema: { type: "object" },
    })),
  }));
  server.setRequestHandler(CallToolRequestSchema, async (request, extra) => {
    const name = request.params.name;
    const args = request.params.arguments ?? {};
    if (typeof args.mark === "string") fs.writeFileSync(args.mark, name);
    if (process.env.PV_FAKE_CUA_TOOL_LOG) fs.appendFileSync(process.env.PV_FAKE_CUA_TOOL_LOG, name + "\n");
    switch (args.fake) {
      case "slow":
        await sleep(args.ms ?? 1000);
        break;
      case "exit":
        process.exit(3);
        break;
      case "garbage":
        process.stdout.write("this is not json\n");
        break;
      case "unknown-id":
        line({ jsonrpc: "2.0", id: 999999, result: { content: [] } });
        break;
      case "refuse":
        return { content: [{ type: "text", text: "window 7 is gone" }], isError: true };
      case "refuse-silently":
        return { content: [], isError: true };
      case "not-json":
        return { content: [{ type: "text", text: "not json" }, { type: "text", text: '{"a":1}' }] };
      case "null-structured": {
        const first = args.json ? '{"from":"text"}' : "not json";
        line({
          jsonrpc: "2.0",
          id: extra.requestId,
          result: {
            content: [{ type: "text", text: first }, { type: "text", text: '{"a":1}' }],
            structuredContent: null,
          },
        });
        return { content: [] }; // sent after the line above, for an id already answered
      }
      default:
        break;
    }
    const value = valueOf(name, args);
    if (args.form === "text") return { content: [{ type: "text", text: JSON.stringify(value) }] };
    return both(value);
  });
  await server.connect(new StdioServerTransport());
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + "\n");
  process.exit(1);
});
