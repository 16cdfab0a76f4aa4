// The browser sign-in: opens the account service's authorize page for a web
// identity provider with a PKCE challenge, waits on 127.0.0.1:54547 for the
// browser's redirect to /callback, answers it with a small page, and
// exchanges the one-time code for a session (grant `pkce`), which is then
// published and kept fresh like a password sign-in's.
//
// The wait (callback_server.h) ends only with a callback of our own user that
// carries a code or an error, after 180 s, or when the worker stops being
// current (a cancel, a new sign-in). Any other connection (a browser's idle
// pre-connection, another program, another path) is answered with the
// generic refusal, or closed when it sends nothing for 2 s, breaks or belongs
// to another user, and the wait goes on.
//
// Threads: one worker thread owns the listeners and their connections.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/callback_server.h"
#include "account/pkce.h"
#include "account/service.h"
#include "account/session.h"
#include "common/result.h"
#include "platform/tcp_owner.h"

namespace account {

inline constexpr std::string_view kCancelled = "Sign-in cancelled";

struct BrowserParts {
    std::function<pv::Status(const std::string&)> open;   // opens the address in the default browser
    std::optional<std::string> logo;                      // the page's logo as a data address
    RandomFill random = system_random;                    // the verifier's source
    std::filesystem::path proc_net = platform::kProcNet;  // where the owners of connections are listed
};

// The whole flow; its results go out as the worker's messages.
void sign_in_with_browser(const WorkerContext& ctx, const Service& service, std::string_view provider,
                          const BrowserParts& parts);

}  // namespace account
