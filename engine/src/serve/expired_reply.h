// The outcome of a message for an agent that did not go out before its job's
// deadline: nothing reached the agent.
#pragma once

#include <string>
#include <string_view>

namespace serve {

struct ExpiredReply {
    std::string message;    // "Pyrvane couldn't get to it in time. Nothing was sent."
    std::string_view code;  // "expired"
};

// The outcome, made anew on each call.
ExpiredReply expired_reply_text();

}  // namespace serve
