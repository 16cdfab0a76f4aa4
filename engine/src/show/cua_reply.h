// What one answer of the computer-use driver's MCP server means to Show me:
// the value of a tool's result, or the error that stands in for it.
//
// Threads: any; pure functions.
#pragma once

#include "common/json/writer.h"
#include "common/result.h"
#include "mcp/json_rpc.h"

namespace show::cua {

// The value of a tools/call result (an object, as the server sent it):
// - "isError" true: an error whose message is the first text item's text,
//   else "Cua Driver refused";
// - otherwise "structuredContent" when present and not null;
// - otherwise the first text item of "content" read as JSON; when there is
//   none, or it is not JSON, "Cua Driver's answer had no data". Later text
//   items are not looked at.
// A text item is an object of "content" whose "type" is "text" and whose
// "text" is a text.
pv::Result<pv::json::Sorted> tool_result_value(const pv::json::Sorted& result);

// How the server's JSON-RPC error reads: "MCP error <code>: <message>".
std::string rpc_error_text(const mcp::RpcError& error);

}  // namespace show::cua
