// The loopback server that catches the browser's redirect during a browser
// sign-in: it listens on port 54547 of both loopback addresses, 127.0.0.1 and
// ::1 (a browser that tries "localhost" over IPv6 first must not find another
// user's server there), and waits for /callback with a code or an error.
//
// Who may talk to it: only sockets of our own user. The owner of the peer's
// socket is looked up in the system's tcp tables as each connection is
// accepted; a connection of another user is closed before a byte of it is
// read, so it can neither end the sign-in nor hand in a code.
//
// Connections are read side by side, each with its own read limit of 2 s
// from its acceptance: one that stays silent (a browser's pre-connection, or
// a flood of them) never holds off the one that brings the callback. At most
// kConnectionsAtOnce wait at once; a newer one closes the oldest.
//
// Threads: one worker thread owns the listeners and every connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "account/session.h"
#include "common/result.h"
#include "platform/owned_fd.h"

namespace account {

inline constexpr std::uint16_t kCallbackPort = 54547;
inline constexpr std::chrono::seconds kCallbackWait{180};
inline constexpr std::chrono::milliseconds kAcceptPoll{100};
inline constexpr std::chrono::seconds kReceiveLimit{2};
inline constexpr std::size_t kReadLimit = 8192;
inline constexpr std::size_t kConnectionsAtOnce = 128;

inline constexpr std::string_view kPortInUse = "Sign-in callback port 54547 is already in use";
inline constexpr std::string_view kCancelledOrTimedOut = "Sign-in cancelled or timed out";

// The two listeners, non-blocking, address reuse on (so that a sign-in can
// follow one whose connections are still closing). `v6` is not open only
// when this computer has no IPv6 loopback, where nobody can listen on it.
struct CallbackListeners {
    platform::OwnedFd v4;
    platform::OwnedFd v6;
};

// Binds both; any failure: kPortInUse over the system's error.
pv::Result<CallbackListeners> bind_callback_listeners();

// Where the callback server looks things up.
struct CallbackServerParts {
    std::optional<std::string> logo;  // the page's logo as a data address
    std::filesystem::path proc_net;   // the system's tcp tables ("/proc/net")
};

// Waits for the callback until 180 s have passed or the worker is no longer
// current: the code, or why the flow ends (the reported error as received,
// a failed answer's system error, kCancelledOrTimedOut).
pv::Result<std::string> wait_for_callback(const WorkerContext& ctx, const CallbackListeners& listeners,
                                          const CallbackServerParts& parts);

}  // namespace account
