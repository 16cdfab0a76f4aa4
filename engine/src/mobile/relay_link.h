// The one connection of the phone host to the relay, as the host loop uses
// it: binary messages out (RelaySink), one read per turn that waits a bounded
// time, and an orderly close. The WebSocket implementation is relay_socket.h;
// tests give the loop their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "mobile/frames.h"
#include "mobile/phone_host_seams.h"

namespace mobile::host {

// What one read turn found.
struct RelayRead {
    enum class Kind {
        nothing,  // no whole message within the wait (or one that is ignored: text)
        binary,   // a binary message in `data`
        closed,   // the relay closed the connection with `code` (1000 when it gave none)
        failed,   // the connection failed; `error` says how
    };
    Kind kind = Kind::nothing;
    frames::Bytes data;
    std::uint16_t code = 0;
    std::string error;
};

class RelayLink : public RelaySink {
public:
    // Waits at most `limit` for a whole message. A message that has begun to
    // arrive is not lost when the wait ends: its read goes on at the next call.
    virtual RelayRead read_for(std::chrono::milliseconds limit) = 0;
    // Sends a close message without a code and lets go of the socket.
    virtual void close() = 0;
};

}  // namespace mobile::host
