#include "platform/shell_open.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/child_starter.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(10);  // without a pidfd

// Links handed on as they are (schemes compared without regard to case).
constexpr std::string_view kLinkPrefixes[] = {"http://", "https://", "mailto:"};

// The maker's app's canvas links: this prefix, then an id of letters, digits,
// '.', '_' and '-' only.
constexpr std::string_view kCanvasPrefix = "vesmark://canvas/";

// Files the desktop would run rather than show (compared lowered); they are
// revealed in their folder like executables.
constexpr std::string_view kRunnableExtensions[] = {".desktop", ".appimage", ".exe", ".msi", ".bat",
                                                    ".cmd",     ".com",      ".jar", ".run", ".sh"};

pv::Error couldnt_open(std::string_view target) { return pv::Error("couldn't open " + std::string(target)); }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_link(std::string_view target) {
    std::string low = lowered(target.substr(0, 8));
    return std::any_of(std::begin(kLinkPrefixes), std::end(kLinkPrefixes),
                       [&](std::string_view p) { return std::string_view(low).starts_with(p); });
}

bool is_canvas_link(std::string_view target) {
    if (!target.starts_with(kCanvasPrefix)) return false;
    std::string_view id = target.substr(kCanvasPrefix.size());
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

// "name:" at the start, the name a URI scheme of two or more characters.
bool starts_like_link(std::string_view target) {
    std::size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(target[0])) return false;
    return std::all_of(target.begin() + 1, target.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
        return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

bool has_control_char(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool runnable(const fs::path& path, fs::perms perms) {
    using P = fs::perms;
    if ((perms & (P::owner_exec | P::group_exec | P::others_exec)) != P::none) return true;
    std::string ext = lowered(path.extension().native());
    return std::find(std::begin(kRunnableExtensions), std::end(kRunnableExtensions), ext) !=
           std::end(kRunnableExtensions);
}

// Runs the opener on `arg` and waits for its verdict.
bool run_opener(const std::string& opener, const std::string& arg, std::chrono::milliseconds wait) {
    ChildOptions options;
    options.program = opener;
    options.args = {arg};
    options.streams = ChildStreams::null;
    // A session of its own: what it opens outlives the engine.
    options.group = ChildGroup::session;
    auto started = start_child(options);
    if (!started) return false;
    const pid_t pid = started->pid;

    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0 && errno != EINTR) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (started->pidfd.valid()) {
            pollfd p{started->pidfd.get(), POLLIN, 0};
            (void)::poll(&p, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kPollStep)));
        }
    }
    // Still busy (some openers wait for the program they started): it took
    // the target; reap it whenever it ends.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace

pv::Result<std::string> shell_open_argument(std::string_view target) {
    return shell_open_argument(target, {});
}

pv::Result<std::string> shell_open_argument(std::string_view target, const OpenOptions& options) {
    if (target.empty() || has_control_char(target)) return couldnt_open(target);
    if (is_link(target) || is_canvas_link(target)) return std::string(target);
    for (const std::string& link : options.exact_links)
        if (target == link) return std::string(target);
    // Any other scheme, and "javascript:x" even when a file of that name is here.
    if (target.find("://") != std::string_view::npos || starts_like_link(target)) return couldnt_open(target);

    std::error_code ec;
    // Absolute, so the opener never reads it as an option.
    fs::path path = fs::absolute(fs::path(target), ec);
    if (ec) return couldnt_open(target);
    fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return couldnt_open(target);
    if (fs::is_directory(st)) return path.string();
    if (!fs::is_regular_file(st)) return couldnt_open(target);
    if (runnable(path, st.permissions())) return path.parent_path().string();
    return path.string();
}

pv::Status shell_open(std::string_view target) { return shell_open(target, OpenOptions{}); }

pv::Status shell_open(std::string_view target, const std::string& opener) {
    OpenOptions options;
    options.opener = opener;
    return shell_open(target, options);
}

pv::Status shell_open(std::string_view target, const OpenOptions& options) {
    std::string arg = PV_TRY(shell_open_argument(target, options));
    if (!run_opener(options.opener, arg, options.wait)) return couldnt_open(target);
    return pv::ok();
}

}  // namespace platform
