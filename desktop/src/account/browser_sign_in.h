// The browser sign-in: opens the account service's authorize page for a web
// identity provider with a PKCE challenge, waits on 127.0.0.1:54547 for the
// browser's redirect to /callback, answers it with a small page, and
// exchanges the one-time code for a session (grant `pkce`), which is then
// published and kept fresh like a password sign-in's.
//
// The wait ends only with a callback that carries a code or an error, after
// 180 s, or when the worker stops being current (a cancel, a new sign-in).
// Any other connection (a browser's idle pre-connection, another program,
// another path) is answered with the generic refusal, or closed when it
// sends nothing for 2 s, breaks or sends no UTF-8, and the wait goes on.
//
// Threads: one worker thread owns the listener and its connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/pkce.h"
#include "account/service.h"
#include "account/session.h"
#include "common/result.h"
#include "platform/owned_fd.h"

namespace account {

inline constexpr std::uint16_t kCallbackPort = 54547;
inline constexpr std::chrono::seconds kCallbackWait{180};
inline constexpr std::chrono::milliseconds kAcceptPoll{100};
inline constexpr std::chrono::seconds kReceiveLimit{2};
inline constexpr std::size_t kReadLimit = 8192;

inline constexpr std::string_view kPortInUse = "Sign-in callback port 54547 is already in use";
inline constexpr std::string_view kCancelledOrTimedOut = "Sign-in cancelled or timed out";
inline constexpr std::string_view kCancelled = "Sign-in cancelled";

struct BrowserParts {
    std::function<pv::Status(const std::string&)> open;  // opens the address in the default browser
    std::optional<std::string> logo;                     // the page's logo as a data address
    RandomFill random = system_random;                   // the verifier's source
};

// The listener on 127.0.0.1:54547 (address reuse on, so that a sign-in can
// follow one whose connections are still closing), non-blocking.
pv::Result<platform::OwnedFd> bind_callback_listener();

// The whole flow; its results go out as the worker's messages.
void sign_in_with_browser(const WorkerContext& ctx, const Service& service, std::string_view provider,
                          const BrowserParts& parts);

}  // namespace account
