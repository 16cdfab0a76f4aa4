// The client of the maker's AI service: one question, its answer streamed
// back through a receiver. The only code of the desktop that talks to the
// service's ask endpoint; the user's own AI key travels only as the three
// X-Pyrvane-Byok headers to that address and is never logged nor put in an
// error text.
//
//   POST <PYRVANE_AI_URL>/api/pyrvane/ask    Authorization, Accept, [own key]
//   200: the event stream (vesmark_ai/stream.h); 404, 405: unavailable;
//   any other status: the error body's code and message.
//
// Failure sentences (as AskError texts):
//   "Couldn't reach Vesmark: {detail}"     no address, a refused address, a line break
//                                           in the token or key (never shown), or no answer
//   "Vesmark's answer was cut off: {detail}" the stream broke (4 MiB, deadline, bad line)
//   and those of stream.h.
//
// Threads: blocking; called on a worker thread, the receiver runs on it.
// Several asks may run at once.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ask/ask.h"
#include "model/own_key/own_key.h"
#include "vesmark_ai/request.h"
#include "vesmark_ai/stream.h"

namespace vesmark_ai {

inline constexpr std::string_view kAskPath = "/api/pyrvane/ask";
inline constexpr std::string_view kCouldNotReach = "Couldn't reach Vesmark: ";
inline constexpr std::chrono::milliseconds kAskDeadline{90'000};

struct AskOptions {
    std::string base_url;                               // the service's address; empty: not set
    std::chrono::milliseconds deadline = kAskDeadline;  // for the whole exchange
};

// The address from PYRVANE_AI_URL, with the 90 s deadline.
AskOptions options_from_environment();

// The request's header lines in the order they are sent (without the
// content type, which follows them): Authorization, Accept, and with an own
// key that is to be used its provider, key and (when not blank) model.
std::vector<std::string> request_headers(std::string_view access_token, const model::OwnKey* own_key);

// Asks one question. `own_key` is sent only when the request's use_own_key
// is set. None when the answer came through to its "done".
std::optional<model::AskError> ask(const AskRequest& request, std::string_view access_token,
                                   const std::optional<model::OwnKey>& own_key, const Receiver& receiver,
                                   const AskOptions& options = options_from_environment());

}  // namespace vesmark_ai
