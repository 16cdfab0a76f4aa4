// The `cards-mcp <launch id>` process: the MCP server that an agent launched
// by Pyrvane runs as its child. It reads the launch's key, greets the serving
// engine once over the card pipe, serves one MCP session on standard input
// and output, and ends when the agent's client leaves. Nothing of it goes to
// disk; standard output belongs to the session alone.
//
// The session ends at the end of its input, whatever is still running: a tool
// call still waiting on a card is dropped unanswered (nothing more is sent for
// it), and the serving engine stops its card once the card's lease runs out.
// The process then ends without waiting for such calls (the engine's entry
// ends it without static destructors), so no thread of a session outlives it:
// one process serves one session, and nothing piles up.
//
// Threads: the main thread reads the session's input; tools/call requests run
// on at most mcp::kLongRequestThreads threads, the rest waiting their turn
// (see server.h), so that at most that many card operations are on the card
// pipe at once, well within what it serves; each card wait's pipe exchange
// runs on a worker of its own (see tool_calls.h).
#pragma once

#include <string>
#include <string_view>

#include "cards/mcp/tool_calls.h"
#include "common/result.h"

namespace cards::mcp {

// The subcommand: "not a launch id"; "this launch isn't registered with
// Pyrvane" over the key file's error; or serve_stdio's outcome.
pv::Status main(std::string_view launch_id);

// Greets the serving engine with hello (its reply or failure dropped), then
// serves one session on the two descriptors until the input ends. Success
// once the session was established; "standard input ended before the MCP
// session was initialized", or the read failure, otherwise.
pv::Status serve_stdio(const LaunchContext& launch, int in_fd, int out_fd);
pv::Status serve_stdio(std::string launch, std::string key);

}  // namespace cards::mcp
