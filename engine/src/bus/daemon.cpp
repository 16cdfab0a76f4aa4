/*
 * Keeps the bus daemon reachable. DaemonKeeper::ensure does nothing while a success is younger
 * than confirmed_for; otherwise slow_pass, under slow_mu_, makes sure the program is installed,
 * asks `status`, starts the daemon and polls until it answers, then creates the product scope when
 * `scope list` lacks it. When status keeps failing and the fresh log says "already owned",
 * stop_stale_daemons kills matching processes of this user, at most once per keeper, and the pass
 * starts over. ensure_daemon shares one keeper across the process.
 */
#include "bus/daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "bus/bus_program.h"
#include "common/log_file.h"
#include "common/whole_file.h"
#include "platform/child_starter.h"
#include "platform/owned_fd.h"
#include "platform/proc_reader.h"
#include "platform/support.h"
#include "runtime/event_writer.h"

namespace bus {

namespace {

// The size limit of the log of Vesmark Bus, searched while it starts.
constexpr std::uint64_t kMaxBusLogBytes = 1024 * 1024;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whitespace-only input gives an empty string; "  no access\n" gives "no access".
std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(first, last - first + 1));
}

// A run error, a timeout past 3 s or any nonzero exit counts as not answering.
bool status_answers() {
    auto status = run_program({"status"}, 3s);
    return status.ok() && status->status == 0;
}

// Resolves symlinks so the path compares equal to the resolved exe link of /proc; on error the
// path as given is used.
fs::path same_file_form(const fs::path& p) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(p, ec);
    return ec ? p : canonical;
}

// The owner of the /proc/<pid> folder; a process that has already exited gives none.
std::optional<uid_t> owner_of(std::uint32_t pid) {
    struct stat st {};
    const std::string dir = "/proc/" + std::to_string(pid);
    if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
    return st.st_uid;
}

}  // namespace

// Missing exe, fewer than two words, a second word other than "start" or an unknown owner each
// rule the process out.
bool is_stale_daemon(const ProcessFacts& process, const fs::path& program, uid_t ours) {
    if (!process.exe || process.cmdline.size() < 2 || process.cmdline[1] != "start") return false;
    if (!process.uid || *process.uid != ours) return false;
    return *process.exe == same_file_form(program);
}

std::size_t stop_stale_daemons(const fs::path& program) {
    platform::ProcfsReader reader;
    const uid_t ours = ::geteuid();
    // The engine's own pid is skipped so it never kills itself.
    const auto self = static_cast<std::uint32_t>(::getpid());
    std::size_t killed = 0;
    for (const platform::ProcRow& row : reader.list()) {
        if (row.pid == self) continue;
        ProcessFacts facts;
        facts.exe = reader.exe(row.pid);
        if (auto words = reader.cmdline(row.pid)) facts.cmdline = std::move(*words);
        facts.uid = owner_of(row.pid);
        if (!is_stale_daemon(facts, program, ours)) continue;
        // Only kills that succeed are counted; a process that already exited or is not ours to
        // signal is left out.
        if (::kill(static_cast<pid_t>(row.pid), SIGKILL) == 0) ++killed;
    }
    return killed;
}

pv::Status start_daemon(const fs::path& program, const fs::path& log) {
    platform::ChildOptions options;
    const run::Command command = program_command(program);
    options.program = command.program;
    options.lookup = platform::ChildLookup::as_given;
    options.args = {"start"};
    options.env = command.env;
    options.group = platform::ChildGroup::session;
    options.detached = true;
    // Truncated at each start, so the "already owned" search sees only this start's output.
    auto opened = pv::open_log_file(log, pv::LogOpen::truncate);
    platform::OwnedFd out(opened.ok() ? *opened : -1);
    platform::OwnedFd err;
    if (out.valid()) {
        // A second descriptor of the same open file, numbered 3 or above and close-on-exec, so
        // standard output and error share one file offset.
        err = platform::OwnedFd(::fcntl(out.get(), F_DUPFD_CLOEXEC, 3));
        if (!err.valid())
            return pv::Error::from_errno("opening \"" + log.string() + "\" a second time", errno);
        options.streams = platform::ChildStreams::files;
        options.output_fd = out.get();
        options.error_fd = err.get();
    } else {
        // A log that cannot be opened does not stop the start; the output is discarded.
        options.streams = platform::ChildStreams::null;
    }
    auto started = platform::start_child(options);
    if (!started.ok()) return std::move(started).error().context("starting Vesmark Bus");
    return pv::ok();
}

bool DaemonKeeper::confirmed_recently() {
    std::lock_guard lock(confirm_mu_);
    // Nothing confirmed yet gives false; confirmed 59 s ago with the 60 s default gives true.
    return confirmed_at_ && Clock::now() - *confirmed_at_ < timing_.confirmed_for;
}

pv::Status DaemonKeeper::ensure() {
    if (confirmed_recently()) return pv::ok();
    std::lock_guard slow(slow_mu_);
    // Another caller may have confirmed the daemon while this one waited.
    if (confirmed_recently()) return pv::ok();
    PV_TRY(slow_pass());
    std::lock_guard lock(confirm_mu_);
    // Stamped after the slow pass ends, so the window counts from its completion.
    confirmed_at_ = Clock::now();
    return pv::ok();
}

pv::Status DaemonKeeper::slow_pass() {
    for (;;) {
        // Installs when needed; only its error is used, as the program itself is taken from
        // program_override below and in run_program.
        PV_TRY(program_path());
        bool answers = status_answers();
        if (!answers) {
            const std::optional<fs::path> program = program_override();
            if (!program) return pv::Error(std::string(kNotDownloadedText));
            const fs::path support = platform::support_dir();
            PV_TRY(pv::make_dirs(support));
            PV_TRY(pv::make_dirs(runtime_dir()));
            const fs::path log = support / "vesmark-bus.log";
            PV_TRY(start_daemon(*program, log));
            const auto deadline = Clock::now() + timing_.start_wait;
            bool restart = false;
            while (!(answers = status_answers())) {
                auto text = pv::read_whole_file(log, kMaxBusLogBytes);
                // The log is searched on every poll, but exchange sets the flag only once "already
                // owned" is seen, so the kill happens at most once per keeper. When nothing is
                // killed, polling goes on until the deadline.
                if (text.ok() && text->find("already owned") != std::string::npos &&
                    !stale_looked_.exchange(true) && stop_stale_daemons(*program) > 0) {
                    runtime::write_stderr_line(kStaleStoppedLine);
                    // A pause before the pass restarts from program_path and asks `status` again.
                    std::this_thread::sleep_for(timing_.after_stop);
                    restart = true;
                    break;
                }
                if (Clock::now() >= deadline) return pv::Error(std::string(kDaemonSilentText));
                std::this_thread::sleep_for(timing_.poll);
            }
            if (restart) continue;
        }
        auto list = PV_TRY(run_program({"scope", "list"}, 5s));
        // A substring test for the scope name in double quotes, "\"pyrvane\"", anywhere in the
        // listing's output.
        const std::string quoted = "\"" + std::string(kScope) + "\"";
        if (list.stdout.find(quoted) == std::string::npos) {
            auto created = PV_TRY(run_program({"scope", "create", std::string(kScope)}, 5s));
            // A run error returns through PV_TRY; a nonzero exit becomes an error carrying the
            // trimmed stderr.
            if (created.status != 0)
                return pv::Error("couldn't create Pyrvane's Bus scope: " + trimmed(created.stderr));
        }
        return pv::ok();
    }
}

pv::Status ensure_daemon() {
    // A function-local static, built once even when several threads arrive together.
    static DaemonKeeper keeper;
    return keeper.ensure();
}

}  // namespace bus
