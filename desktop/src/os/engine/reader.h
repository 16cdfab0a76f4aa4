// The body of an engine process's reader thread: reads the engine's output a
// line at a time, turns each line into a JSON value and delivers it: most
// events through the channel in arrival order, the frequent state events
// ("phone", "vesmark", "snapshot", "installed") into the set-aside table that
// keeps the newest of each type. A hello sets the handshake flag; a snapshot
// updates the agent summary (and its notifications) at once.
//
// A line that is no JSON value, text that is not UTF-8 and a failed read each
// become one error message; reading goes on. A line that grows past
// `max_line` bytes means a broken engine: one error names it and reading ends
// there, as at the end of the output. The end of the output clears the
// handshake (for this engine only) and sends one "engine disconnected" error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "os/engine/channel.h"
#include "platform/owned_fd.h"

namespace os {

// Far above any real event (a snapshot of hundreds of agents, a long chat).
inline constexpr std::size_t kMaxEngineLine = std::size_t{64} << 20;

struct ReaderParts {
    std::shared_ptr<EngineChannel> channel;
    std::shared_ptr<Handshake> handshake;
    std::uint64_t engine = 0;  // the engine process this reader belongs to
    std::shared_ptr<SummarySlot> summary;
    std::shared_ptr<LatestTable> latest;
    std::size_t max_line = kMaxEngineLine;
};

inline constexpr std::string_view kDisconnected = "engine disconnected; close and reopen Pyrvane";

// Returns at the end of the output or when the channel's receiving end is gone.
void read_engine_events(ReaderParts parts, platform::OwnedFd output);

}  // namespace os
