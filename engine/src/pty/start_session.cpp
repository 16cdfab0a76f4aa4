#include "pty/start_session.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

#include "common/folders.h"
#include "common/whole_file.h"
#include "hooks/engine_copy.h"
#include "platform/background_child.h"
#include "pty/session_alive.h"
#include "pty/session_files.h"

namespace pty::host {

namespace {

// The size limit of the text a session host leaves when it cannot start.
constexpr std::uint64_t kMaxErrorFileBytes = 64 * 1024;

namespace fs = std::filesystem;

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

fs::path session_file(const fs::path& dir, std::string_view name) {
    return dir / (std::string(name) + ".json");
}
fs::path error_file(const fs::path& dir, std::string_view name) {
    return dir / (std::string(name) + ".error.txt");
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    return std::string(text.substr(first, last - first + 1));
}

// The Session of the host we started, once it has written it. A file of
// another host under the same name (one that was there first) is not ours.
std::optional<model::Session> our_session(const fs::path& dir, std::string_view name, pid_t host) {
    auto session = live_session_entry(session_file(dir, name));
    if (!session || session->name != name || session->host_pid != static_cast<std::uint32_t>(host))
        return std::nullopt;
    return session;
}

// Why the host did not come up: the text it left, else the general sentence.
pv::Error did_not_start(const fs::path& dir, std::string_view name) {
    const fs::path file = error_file(dir, name);
    auto text = pv::read_whole_file(file, kMaxErrorFileBytes);
    ::unlink(file.c_str());
    if (!text.ok()) return pv::Error("the session didn't start");
    return pv::Error(trimmed(*text));
}

}  // namespace

pv::Result<model::Session> start_session(std::string_view name, const model::Spec& spec) {
    return start_session(name, spec, StartOptions{});
}

pv::Result<model::Session> start_session(std::string_view name, const model::Spec& spec,
                                         const StartOptions& options) {
    if (!valid_session_name(name)) return pv::Error("invalid session name");
    const fs::path dir = state_dir();
    PV_TRY(pv::ensure_private_dir(dir));
    // A host already serving the name would keep it, and its Session would be
    // taken for the new one's.
    if (live_session_entry(session_file(dir, name)))
        return pv::Error("another session already has this name");
    ::unlink(error_file(dir, name).c_str());  // an old failure is not this start's
    PV_TRY(write_spec_file(dir, name, spec));
    const fs::path engine = PV_TRY(options.engine ? options.engine() : hooks::stable_engine_path());

    auto started = platform::BackgroundChild::start(engine.string(), {"pty-host", std::string(name)});
    if (!started.ok()) return std::move(started).error().context("starting the session");
    platform::BackgroundChild host = std::move(started).value();
    const pid_t host_pid = host.pid();

    const auto deadline = std::chrono::steady_clock::now() + options.wait;
    for (;;) {
        if (auto session = our_session(dir, name, host_pid)) {
            platform::collect_in_background(std::move(host));
            return std::move(*session);
        }
        const bool ended = PV_TRY(host.ended());
        if (ended || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kStartPoll);
    }
    host.kill();
    host.reap();
    return did_not_start(dir, name);
}

}  // namespace pty::host
