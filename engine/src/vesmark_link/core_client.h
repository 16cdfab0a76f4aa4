// One client of the maker's core program: who it presents itself as (a saved
// identity after pairing, else the core's command-line credential), the two
// pairing requests and the envelope of the `/command` endpoint that every
// core command rides on.
//
// Threads: a CoreClient belongs to the link worker's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "model/saved_link.h"
#include "vesmark_link/core_http.h"
#include "vesmark_link/core_run.h"

namespace vesmark_link {

// Fixed values sent to the core.
inline constexpr std::string_view kClientName = "Vesmark Pyrvane";
inline constexpr std::string_view kEngineVersionText = "0.6.16";
inline constexpr std::string_view kCliClientId = "vesmark-pyrvane";
inline constexpr std::string_view kPairedKind = "local-client";
inline constexpr std::string_view kCliKind = "cli";

struct CoreClient {
    CoreRun run;                              // the run file it was built from
    std::string client_id;                    // who the core sees
    std::string credential;                   // the bearer and the proof's key (a secret)
    std::string kind;                         // kPairedKind or kCliKind
    std::vector<std::string> known_canvases;  // canvases that had nodes at the last listing
    HttpAgent http;                           // every request of this client
    std::uint64_t request_counter = 0;        // one up before each `/command`
    std::uint64_t list_cost = 0;              // canvases queried by the last listing, plus one

    bool paired() const { return kind == kPairedKind; }
};

// A new client for `run`: the saved identity's id and credential as a paired
// ("local-client") client, or without one "vesmark-pyrvane" with the run
// file's command-line credential as a "cli" client.
CoreClient client_kind(const CoreRun& run, const std::optional<model::Saved>& saved);

// One pairing request (no Authorization header) and its JSON result. A 404 is
// "unsupported: this version of Vesmark can't pair with Pyrvane yet"; another
// failure status "<message> (<status>)" with the reply's error message (or
// top-level message, or "pairing failed"). Transport failures pass through.
pv::Result<Json> pairing_error(CoreClient& client, const std::string& path, const Json& body);

struct PairStarted {
    std::string request_id;  // the core's id of the pairing request
    std::string code;        // the short code the user confirms in the maker's app
};

// POST /pair/request for the client id. Errors: "no requestId", "no code".
pv::Result<PairStarted> pair_request(CoreClient& client, const std::string& client_id);

struct PairState {
    std::string state;                      // "pending" unless the core says otherwise
    std::optional<std::string> credential;  // with "approved"
};

// POST /pair/poll for the pairing.
pv::Result<PairState> pair_poll(CoreClient& client, const std::string& client_id,
                                const std::string& request_id);

// One `/command` with the envelope (api version, request id "pyrvane-<ms>-<n>",
// deadline 10 s ahead, principal, method, payload, and for idempotent methods
// the idempotency key "<request id>-m") and the client's bearer. The result,
// or an error text: "revoked: <message>" for 401 or a revoked credential,
// else "<code>: <message>".
pv::Result<Json> command(CoreClient& client, std::string_view method, const Json& payload, bool idempotent);

// The texts the link worker looks for in an error.
bool says_revoked(std::string_view text);
bool says_slow_down(std::string_view text);

}  // namespace vesmark_link
