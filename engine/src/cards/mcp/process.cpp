/*
 * Runs the cards MCP process: it obtains the launch key, greets the serving engine once, then
 * serves one session over two descriptors. The run is judged by whether that session was ever
 * established.
 */
#include "cards/mcp/process.h"

#include <unistd.h>

#include <memory>

#include "cards/ipc/card_pipe.h"
#include "cards/launch_registry.h"
#include "cards/mcp/server.h"
#include "mcp/json_rpc.h"

namespace cards::mcp {

pv::Status main(std::string_view launch_id) {
    std::string key = PV_TRY(read_launch_key(launch_id));
    return serve_stdio(std::string(launch_id), std::move(key));
}

pv::Status serve_stdio(std::string launch, std::string key) {
    LaunchContext ctx;
    ctx.launch = std::move(launch);
    ctx.key = std::move(key);
    return serve_stdio(ctx, STDIN_FILENO, STDOUT_FILENO);
}

pv::Status serve_stdio(const LaunchContext& launch, int in_fd, int out_fd) {
    // The greeting, sent once; whatever comes of it, the session is served.
    const Sorted hello{{"key", launch.key}, {"launch", launch.launch}, {"op", "hello"}};
    (void)(launch.exchange ? launch.exchange(hello) : cards::ipc::send_request(hello));

    auto server = std::make_shared<CardsServer>(launch);
    ::mcp::Connection conn(in_fd, out_fd);
    pv::Status ended = conn.run(server);
    // Being established outranks a read failure: once initialize or a newest-form request was
    // served, the run counts as a success however the input ended.
    if (server->state().established) return pv::ok();
    if (!ended.ok()) return std::move(ended).error().context("the MCP session could not be established");
    return pv::Error("standard input ended before the MCP session was initialized");
}

}  // namespace cards::mcp
