// The requests written to the engine that await their result, keyed by the
// request id ("shell-<n>"). A sender enters its request right after the
// write succeeded; the result handler, a newer request for the same slot or
// the engine's death removes it.
//
// Threads: the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace app::pending {

struct Models {
    std::string kind;  // the agent kind whose models were asked for
    // When the request ends without an answer; none: it waits for one.
    std::optional<std::chrono::steady_clock::time_point> give_up_at{};
};
struct Reply {
    std::string agent_id;
    std::uint64_t revision = 0;  // the draft's revision that was sent
    std::string text{};          // the text as sent (trimmed)
};
struct Answer {
    std::string agent_id;
    std::optional<std::string> prompt_id;
};
struct Focus {
    std::string agent_id;
};
struct History {};
struct Launch {};
struct ReplyTo {
    std::string agent_id;
};
struct AskSend {
    std::uint64_t turn_id = 0;  // the Ask turn that sent the text
};

}  // namespace app::pending

namespace app {

using PendingRequest = std::variant<pending::Models, pending::Reply, pending::Answer, pending::Focus,
                                    pending::History, pending::Launch, pending::ReplyTo, pending::AskSend>;
using PendingTable = std::map<std::string, PendingRequest>;

// Removes and returns the entry for `id`.
std::optional<PendingRequest> remove_pending(PendingTable& table, const std::string& id);

}  // namespace app
