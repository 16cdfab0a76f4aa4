/*
 * Passes files, folders and links to the desktop through platform::shell_open, with a 2 s wait and
 * the program's own link scheme added to the accepted links. Revealing a file first asks a file
 * manager on the session bus to show it selected. When the bus or the file manager does not
 * answer, it opens the parent folder instead. The notification check only asks whether the
 * notification service answers a call within its own 1 s deadline.
 */
#include "os/shell.h"

#include <chrono>
#include <system_error>

#include "common/percent_encode.h"
#include "platform/desktop/session_bus.h"
#include "platform/shell_open.h"

namespace os {

namespace fs = std::filesystem;
namespace bus = platform::bus;

namespace {

constexpr auto kOpenerWait = std::chrono::seconds(2);
constexpr auto kRevealLimit = std::chrono::seconds(2);
constexpr auto kNotificationsLimit = std::chrono::seconds(1);

// The program's own scheme, as the maker's app registers it.
constexpr const char* kOwnLink = "vesmark://";

// Every open, including reveal's fallback, uses the same wait and the same exact_links list.
platform::OpenOptions open_options() {
    platform::OpenOptions options;
    options.wait = kOpenerWait;
    options.exact_links = {kOwnLink};
    return options;
}

}  // namespace

pv::Status shell_open(const std::string& target) {
    // The platform's own error is dropped, so the message carries only the target.
    if (!platform::shell_open(target, open_options()).ok()) return pv::Error("Linux couldn't open " + target);
    return pv::ok();
}

pv::Status shell_open_path(const fs::path& path) { return shell_open(path.string()); }

std::string file_uri(const fs::path& absolute) {
    // The path's native bytes are encoded directly, so a name that is not valid UTF-8 still yields
    // an address.
    return "file://" + pv::percent_encode(absolute.native(), "-._~/");
}

pv::Status reveal_in_explorer(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // When the path cannot be made absolute, the given path is used as it stands.
    if (ec) absolute = path;
    // One deadline covers both the connect and the ShowItems call, so the attempt takes 2 s at
    // most in total before the fallback.
    const auto deadline = bus::Clock::now() + kRevealLimit;
    if (auto session = bus::SessionBus::connect(deadline); session.ok()) {
        auto shown = session->call({"org.freedesktop.FileManager1",
                                    "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1",
                                    "ShowItems",
                                    {bus::Value::strings({file_uri(absolute)}), bus::Value::string("")}},
                                   deadline);
        // A failed connect and a failed call both fall through to opening the folder.
        if (shown.ok()) return pv::ok();
    }
    fs::path folder = absolute.parent_path();
    if (!platform::shell_open(folder.string(), open_options()).ok())
        return pv::Error("Linux couldn't open " + folder.string());
    return pv::ok();
}

bool notifications_allowed() {
    // Connecting and the call share one 1 s deadline. A failed connect counts as "not allowed".
    const auto deadline = bus::Clock::now() + kNotificationsLimit;
    auto session = bus::SessionBus::connect(deadline);
    if (!session.ok()) return false;
    // A name that is only activatable, or owned by a program that has hung,
    // shows nothing: the service must answer.
    bus::Call call{"org.freedesktop.Notifications",
                   "/org/freedesktop/Notifications",
                   "org.freedesktop.Notifications",
                   "GetServerInformation",
                   {}};
    return session->call(call, deadline).ok();
}

}  // namespace os
