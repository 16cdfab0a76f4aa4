// [SECTION] start
// [SECTION] the output pump
// [SECTION] the end
#include "pty/host.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "common/proc_time.h"
#include "pty/host_state.h"
#include "pty/pipe_name.h"
#include "pty/session_alive.h"
#include "pty/session_files.h"

namespace pty::host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultTerm = "xterm-256color";  // TERM for a program whose environment has none

// What run() holds between start and end.
struct Running {
    std::shared_ptr<HostState> state;
    std::thread pump;
    fs::path socket;  // the socket file, removed at the end
};

// [SECTION] start

platform::PtySpec terminal_spec(const model::Spec& spec) {
    platform::PtySpec out;
    out.program = spec.program.native();
    out.args = spec.args;
    out.cwd = spec.cwd;
    out.rows = kScreenRows;
    out.cols = kScreenCols;
    // The screen model understands an xterm; a program started from a desktop
    // session may have no TERM at all.
    bool has_term = std::getenv("TERM") != nullptr;
    for (const auto& e : spec.env) has_term = has_term || e.name == "TERM";
    if (!has_term) out.env.emplace_back("TERM", kDefaultTerm);
    for (const auto& e : spec.env) out.env.emplace_back(e.name, e.value);
    return out;
}

pv::Result<Running> start(const fs::path& dir, std::string_view name) {
    model::Spec spec = PV_TRY(take_spec_file(dir, name));

    auto listener = platform::LocalListener::listen_first(pipe_name(name));
    if (!listener.ok()) return std::move(listener).error().context("another session already has this name");

    auto child = platform::PtyChild::start(terminal_spec(spec));
    if (!child.ok()) {
        pv::Error e(fmt::format("couldn't start {}: {}", spec.program.native(), child.error().full_text()));
        e.sys_errno = child.error().sys_errno;
        return e;
    }
    const auto child_pid = static_cast<std::uint32_t>(child->pid());
    const std::uint64_t child_start = pv::process_start_time(child->pid()).value_or(0);
    auto state = std::make_shared<HostState>(std::move(child).value(), child_start);

    model::Session session;
    session.name = std::string(name);
    session.host_pid = static_cast<std::uint32_t>(::getpid());
    session.host_start = pv::process_start_time(::getpid()).value_or(0);
    session.child_pid = child_pid;
    session.child_start = child_start;
    PV_TRY(write_session_file(dir, session));

    Running running;
    running.state = state;
    running.socket = listener->path();
    running.pump = std::thread(pump_output, state);
    std::thread(accept_clients, state, std::move(listener).value()).detach();
    return running;
}

// [SECTION] the end

// Waits until the pump has finished and every output stream has sent what it
// had, at most `limit`.
void wait_for_drain(HostState& st, std::chrono::milliseconds limit) {
    std::unique_lock lock(st.drain_mu);
    st.drain_cv.wait_for(lock, limit, [&] { return st.pump_done && st.writers == 0; });
}

pv::Status fail(const fs::path& dir, std::string_view name, pv::Error err) {
    write_error_text(dir, name, err.full_text());
    return err;
}

}  // namespace

// [SECTION] the output pump

void pump_output(std::shared_ptr<HostState> state) {
    HostState& st = *state;
    std::string buf(kOutputChunk, '\0');
    for (;;) {
        auto n = st.child.read_output(buf.data(), buf.size());
        if (!n.ok() || *n == 0) break;
        auto chunk = std::make_shared<const std::string>(buf.data(), *n);
        std::lock_guard screen(st.screen_mu);
        st.screen.feed(*chunk);
        std::lock_guard clients(st.clients_mu);
        std::erase_if(st.subscribers,
                      [&](const Subscriber& s) { return s.queue->push(chunk) != OutputQueue::Push::queued; });
    }
    {
        // Closing every queue ends every output stream once it has sent the rest.
        std::lock_guard clients(st.clients_mu);
        st.output_ended = true;
        for (const auto& s : st.subscribers) s.queue->close();
        st.subscribers.clear();
    }
    std::lock_guard lock(st.drain_mu);
    st.pump_done = true;
    st.drain_cv.notify_all();
}

pv::Status run(std::string_view name) {
    if (!valid_session_name(name)) return pv::Error("invalid session name");
    const fs::path dir = state_dir();
    auto started = start(dir, name);
    if (!started.ok()) return fail(dir, name, std::move(started).error());
    Running running = std::move(started).value();
    HostState& st = *running.state;

    st.child.wait_exit();

    // The console closes for good: no resize reaches the terminal any more,
    // and stop cannot begin. The lock is kept until the process ends.
    std::unique_lock console(st.console_mu);
    st.console_closed = true;
    st.child.end_output();
    wait_for_drain(st, kDrainWait);
    running.pump.detach();  // done, or given up on

    auto ended = write_ended_marker(dir, name);
    if (!ended.ok()) {
        console.release();
        return fail(dir, name, std::move(ended).error());
    }
    remove_session_file(dir, name);
    ::unlink(running.socket.c_str());
    // Client threads may still be anywhere: end the process without running
    // destructors under their feet.
    ::_exit(0);
}

}  // namespace pty::host
