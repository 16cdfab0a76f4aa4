/*
 * Finds and starts the engine program as a child with piped input and output, writes JSON lines to
 * its input, and stops or restarts it. Each spawn takes a new id from a global counter, resets the
 * handshake for that id, and starts a detached reader thread that feeds a fresh EngineChannel.
 * Restart closes the old channel, so the old reader's later sends fail. The input pipe sits behind
 * a mutex taken by every writer here and by restart, so no line is written while the pipe is being
 * replaced.
 */
#include "os/engine/engine.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/folders.h"
#include "common/json/writer.h"
#include "common/log_file.h"
#include "os/engine/reader.h"
#include "os/folders.h"

namespace os {
namespace {

constexpr std::string_view kShutdownLine = "{\"type\":\"shutdown\"}\n";

// Starts at 1, so 0 stays free as Handshake's not-greeted value.
std::atomic<std::uint64_t> g_next_engine{1};

std::string trimmed(std::string_view text) {
    const char* space = " \t\n\r\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

bool is_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

std::string line_of(const pv::json::Sorted& object) { return pv::json::compact(object) + "\n"; }

}  // namespace

pv::Result<std::filesystem::path> engine_path() {
    // An explicit PYRVANE_ENGINE wins and must name a regular file. There is no fallback to the
    // program beside the executable.
    if (const char* env = std::getenv("PYRVANE_ENGINE"); env != nullptr) {
        std::filesystem::path p(env);
        if (!is_file(p)) return pv::Error("PYRVANE_ENGINE does not point to a file: " + p.string());
        return p;
    }
    std::error_code ec;
    // The engine is looked for beside this program's own executable, found through /proc.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return pv::Error(ec.message());
    auto p = self.parent_path() / kEngineProgram;
    if (!is_file(p))
        return pv::Error("pyrvane-engine sidecar is missing; run scripts/build-app.sh or set PYRVANE_ENGINE");
    return p;
}

pv::Result<PipedCommand> engine_command(std::string_view terminal) {
    auto path = PV_TRY(engine_path());
    PipedCommand command{path.string(), {"serve"}, {}, -1};
    std::string term = trimmed(terminal);
    // A blank or all-whitespace terminal adds no variable.
    if (!term.empty()) command.env.push_back({"PYRVANE_TERMINAL", term});
    return command;
}

bool checking_sidecar() {
    // /proc/self/cmdline holds the arguments separated by NUL bytes. Each argument is compared
    // whole.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        if (std::string_view(all).substr(start, end - start) == "--check-sidecar") return true;
        start = end + 1;
    }
    return false;
}

platform::OwnedFd prepare_engine_log(const std::filesystem::path& logs) {
    std::error_code ec;
    // The last log is kept as engine-previous.log. A failed rename, for example when there is no
    // log yet, is ignored.
    std::filesystem::rename(logs / "engine.log", logs / "engine-previous.log", ec);
    // If the folder cannot be made, a default descriptor is returned.
    if (!pv::make_dirs(logs).ok()) return {};
    auto opened = pv::open_log_file(logs / "engine.log", pv::LogOpen::truncate);
    return platform::OwnedFd(opened.ok() ? *opened : -1);
}

pv::Status write_line(const EngineInput& input, const pv::json::Value& value) {
    // The line is built before taking the lock, so the lock covers only the write.
    std::string line = line_of(pv::json::to_sorted(value));
    std::lock_guard lock(input.input->mu);
    if (!input.input->pipe.valid()) return pv::Error("engine input unavailable");
    return write_fully(input.input->pipe.get(), line);
}

std::vector<std::string> account_lines(const std::optional<AccountSession>& session,
                                       std::chrono::system_clock::time_point now,
                                       std::chrono::steady_clock::time_point steady_now) {
    using pv::json::Sorted;
    if (!session) {
        // Without a session, the two lines carry only their types.
        return {line_of(Sorted{{"type", "phone.stop"}}), line_of(Sorted{{"type", "vesmark.session"}})};
    }
    // The time left is measured on the steady clock and added to wall-clock now, and an expired
    // session gets zero. For example, 90 s left at epoch second 1000 gives expiresAt 1090.
    auto left =
        session->expires > steady_now ? session->expires - steady_now : std::chrono::steady_clock::duration{};
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(
            now.time_since_epoch() + std::chrono::duration_cast<std::chrono::system_clock::duration>(left))
            .count();
    if (seconds < 0) seconds = 0;
    return {line_of(Sorted{{"accessToken", session->access_token}, {"type", "phone.token"}}),
            line_of(Sorted{{"accessToken", session->access_token},
                           {"expiresAt", static_cast<std::uint64_t>(seconds)},
                           {"type", "vesmark.session"}})};
}

pv::Result<bool> send_account_session(const EngineInput& input, std::uint64_t generation,
                                      const std::atomic<std::uint64_t>& current,
                                      const std::optional<AccountSession>& session,
                                      const std::function<void()>& hand_over) {
    std::lock_guard lock(input.input->mu);
    // Checked under the lock: a send whose generation is no longer current writes nothing and
    // returns false.
    if (generation != current.load()) return false;
    // hand_over runs under the input lock, after the generation check and before the handshake
    // check.
    if (hand_over) hand_over();
    if (!input.handshake->ready()) return pv::Error("engine handshake unavailable");
    if (!input.input->pipe.valid()) return pv::Error("engine input unavailable");
    for (const auto& line :
         account_lines(session, std::chrono::system_clock::now(), std::chrono::steady_clock::now())) {
        // A failed write stops at that line and returns its error.
        PV_TRY(write_fully(input.input->pipe.get(), line));
    }
    return true;
}

pv::Result<std::unique_ptr<Engine>> Engine::start(std::string_view terminal) {
    std::string term = trimmed(terminal);
    // The builder runs again on each restart, so the engine path is looked up anew.
    return start_with([term] { return engine_command(term); });
}

pv::Result<std::unique_ptr<Engine>> Engine::start_with(CommandBuilder make_command) {
    std::unique_ptr<Engine> engine(new Engine());
    // The builder is kept so that restart can spawn the same way.
    engine->make_command_ = std::move(make_command);
    auto spawned = engine->spawn();
    if (!spawned.ok()) return std::move(spawned).error().context("starting Pyrvane's engine");
    engine->pid_ = spawned->pid;
    engine->input_->pipe = std::move(spawned->input);
    engine->events_ = std::move(spawned->events);
    return engine;
}

pv::Result<Engine::Spawned> Engine::spawn() {
    PipedCommand command = PV_TRY(make_command_());
    platform::OwnedFd log;
    // With --check-sidecar no log is prepared, and error_fd gets the default descriptor's value.
    if (!checking_sidecar()) log = prepare_engine_log(local_data_dir() / "logs");
    command.error_fd = log.get();
    auto child = PV_TRY(start_piped(command));
    std::uint64_t id = g_next_engine.fetch_add(1);
    // begin runs before the reader starts, so this id is current before its hello can arrive.
    handshake_->begin(id);
    auto events = std::make_shared<EngineChannel>();
    ReaderParts parts{events, handshake_, id, summary_, latest_};
    // Detached: the reader owns its parts and the output pipe, and is not joined.
    std::thread(read_engine_events, std::move(parts), std::move(child.output)).detach();
    return Spawned{child.pid, std::move(child.input), std::move(events)};
}

void Engine::stop() {
    {
        std::lock_guard lock(input_->mu);
        // Asks the engine to shut down. A write error is ignored, because the process is waited on
        // or killed next.
        if (input_->pipe.valid()) (void)write_fully(input_->pipe.get(), kShutdownLine);
    }
    // collected_ keeps a second stop() from waiting on a pid that was already reaped.
    if (pid_ <= 0 || collected_) return;
    // Waits up to kStopGrace for a clean exit, then kills and reaps.
    if (!wait_for_exit(pid_, kStopGrace)) kill_and_collect(pid_);
    collected_ = true;
}

pv::Status Engine::restart() {
    stop();
    // If spawning fails, the old engine stays stopped and its channel stays open.
    auto spawned = PV_TRY(spawn());
    {
        std::lock_guard lock(input_->mu);
        input_->pipe = std::move(spawned.input);
    }
    pid_ = spawned.pid;
    collected_ = false;
    // Closing the old channel makes the old reader's sends fail and drops its queued messages.
    if (events_) events_->close_receiver();
    events_ = std::move(spawned.events);
    return pv::ok();
}

void Engine::init_agent_summary(std::shared_ptr<NotificationSink> sink, bool notifications,
                                bool notify_finished) {
    os::init_agent_summary(*summary_, *latest_, std::move(sink), notifications, notify_finished);
}

void Engine::set_notify_flags(bool notifications, bool notify_finished) {
    os::set_notify_flags(*summary_, notifications, notify_finished);
}

Engine::~Engine() {
    // stop() sends the shutdown line and reaps the child. The pipe is then closed under the lock.
    stop();
    if (events_) events_->close_receiver();
    std::lock_guard lock(input_->mu);
    input_->pipe.reset();
}

}  // namespace os
