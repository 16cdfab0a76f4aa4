// `bus-post <to> <message file> [<id>]`: run by the bus program's `agent run`
// as the person's identity, it posts the file's text to the agent `to` over
// the bus's HTTP interface (VESMARK_BUS_ADDRESS, with the bearer token
// VESMARK_BUS_AGENT_TOKEN): POST <address>/v1/messages with the JSON body
// {body, idempotencyKey, mode "notify", to}, two-space indented, within 8
// seconds.
//
// Threads: a process of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/folders.h"
#include "common/result.h"

namespace bus {

// The line put before the message in the body, then two line feeds.
inline constexpr std::string_view kPostPrefix =
    "From the person using Pyrvane (reply in your own session: nobody reads this Bus identity's inbox):\n\n";
inline constexpr long kPostSeconds = 8;

// The request's JSON text.
std::string post_body(std::string_view to, std::string_view message, std::string_view key);

// "pyrvane-<id>" when `id` is not empty, else a fresh hyphenated UUID.
std::string idempotency_key(std::string_view id);

// The address without its trailing "/" characters, then "/v1/messages".
std::string messages_url(std::string_view address);

// Runs the subcommand: prints the answer and a line feed and gives 0 on a
// success status; prints "Vesmark Bus refused the message (<status>)" on
// standard error and gives 3 on a 4xx status. Errors: "run under vesmark-bus
// agent run", "reading the message", "posting to Vesmark Bus", each over its
// cause.
pv::Result<int> post_command(std::string_view to, const std::string& file, std::string_view id);
pv::Result<int> post_command(std::string_view to, const std::string& file, std::string_view id,
                             const pv::EnvLookup& env);

}  // namespace bus
