/*
 * Delivers one message to an agent without ever putting its text on a command line. The text is
 * written to a uniquely named private file in the bus folder, and the bus program runs this
 * engine's bus-post subcommand with that file's path. send_as_person takes a process-wide mutex,
 * checks the deadline, starts the daemon, writes the file, runs the program with a time limit,
 * removes the file and maps the exit status to an outcome. Every outside effect goes through
 * SendSetup hooks: standard_send_setup wires the real daemon, runner, folder, engine path and
 * steady clock, and tests put in their own.
 */
#include "bus/send_as_person.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "bus/bus_agents_file.h"
#include "bus/bus_program.h"
#include "bus/daemon.h"
#include "common/atomic_write.h"
#include "common/random_uuid.h"
#include "common/utf8.h"

namespace bus {

namespace {

namespace fs = std::filesystem;
using Kind = BusSendOutcome::Kind;

// A function-local static, so the mutex is made on first use and shared by every call in the
// process. send_as_person polls it with try_lock rather than blocking, so a caller waiting for it
// can still give up at its deadline.
std::mutex& send_lock() {
    static std::mutex mu;
    return mu;
}

// Strips the same six white-space characters from both ends, and an empty or all-blank view gives
// the empty string; e.g. " \tx y\r" gives "x y".
std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(first, last - first + 1));
}

// PYRVANE_ENGINE_BIN wins whenever it is set. Otherwise the running program's own path is read
// from the /proc/self/exe link, and a failure there becomes an error carrying the system's
// message.
pv::Result<std::string> engine_program() {
    if (const char* value = std::getenv("PYRVANE_ENGINE_BIN")) return pv::utf8_lossy(std::string(value));
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        pv::Error e("couldn't find the engine program");
        e.causes.push_back(ec.message());
        return e;
    }
    return pv::utf8_lossy(self.string());
}

BusSendOutcome outcome(Kind kind, std::string text = {}) { return BusSendOutcome{kind, std::move(text)}; }

}  // namespace

// Each hook forwards to the engine's real function. bus_dir() is evaluated once, when the setup is
// built, while engine and now are called anew on each use.
SendSetup standard_send_setup() {
    return SendSetup{
        .ensure_daemon = [] { return ensure_daemon(); },
        .run_program = [](const std::vector<std::string>& args,
                          std::chrono::nanoseconds limit) { return run_program(args, limit); },
        .bus_dir = bus_dir(),
        .engine = engine_program,
        .now = [] { return std::chrono::steady_clock::now(); },
    };
}

// The flags make the bus program act as the person's fixed identity connected to `agent`.
// Everything after "--" is the command it runs: the engine's bus-post with the agent, the message
// file's path and the id, which bus-post turns into its idempotency key.
std::vector<std::string> send_arguments(const std::string& agent, const std::string& engine,
                                        const std::string& message_file, const std::string& id) {
    return {"agent",        "run",
            "--scope",      std::string(kScope),
            "--id",         std::string(kPersonId),
            "--name",       std::string(kPersonName),
            "--connect-to", agent,
            "--",           engine,
            "bus-post",     agent,
            message_file,   id};
}

// Decodes standard error leniently and walks it line by line, dropping a trailing carriage return
// and surrounding blanks, then keeps the first line with anything left. E.g. "\n  \nrate
// limited\r\nmore" gives the prefix, ": " and "rate limited".
std::string rejection_text(std::string_view stderr_bytes) {
    const std::string text = pv::utf8_lossy(stderr_bytes);
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The last line has no line feed; the rest then becomes empty, so the loop ends after
        // checking that line.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::string kept = trimmed(line);
        if (!kept.empty()) return "Vesmark Bus didn't take it: " + kept;
    }
    return "Vesmark Bus didn't take it";
}

BusSendOutcome send_as_person(const std::string& agent, const std::string& message, const std::string& id,
                              std::chrono::steady_clock::time_point deadline) {
    return send_as_person(agent, message, id, deadline, standard_send_setup());
}

BusSendOutcome send_as_person(const std::string& agent, const std::string& message, const std::string& id,
                              std::chrono::steady_clock::time_point deadline, const SendSetup& setup) {
    // Deferred so the loop below can try the lock repeatedly, sleeping kSendLockPoll between
    // tries. It returns OutOfTime instead of blocking past the deadline.
    std::unique_lock held(send_lock(), std::defer_lock);
    while (!held.try_lock()) {
        if (setup.now() >= deadline) return outcome(Kind::OutOfTime);
        std::this_thread::sleep_for(kSendLockPoll);
    }
    // The loop only looks at the clock after a failed try, so a lock taken at once with the
    // deadline already gone is caught here.
    if (setup.now() >= deadline) return outcome(Kind::OutOfTime);
    if (pv::Status daemon = setup.ensure_daemon(); !daemon.ok())
        return outcome(Kind::NotPosted, daemon.error().full_text());
    // The clock is read again because ensure_daemon may take time. Less than kLeastTimeToSend left
    // counts as out of time; nothing has been written yet, so there is no file to remove.
    const auto now = setup.now();
    const auto left = now < deadline ? deadline - now : std::chrono::steady_clock::duration::zero();
    if (left < kLeastTimeToSend) return outcome(Kind::OutOfTime);
    if (pv::Status made = pv::make_dirs(setup.bus_dir); !made.ok())
        return outcome(Kind::NotPosted, made.error().full_text());
    // A fresh random hex name for each call keeps concurrent deliveries' files apart, and the text
    // is written atomically with the private file mode.
    const fs::path file = setup.bus_dir / ("outgoing-" + pv::random_uuid_hex());
    if (pv::Status written = pv::write_file_atomic(file, message, pv::FileMode::private_file); !written.ok())
        return outcome(Kind::NotPosted, written.error().full_text());
    auto engine = setup.engine();
    // The message file already exists at this point, so it is removed before returning. A removal
    // error is ignored because the outcome is NotPosted either way.
    if (!engine.ok()) {
        std::error_code ignored;
        fs::remove(file, ignored);
        return outcome(Kind::NotPosted, engine.error().full_text());
    }
    // The run gets the smaller of the time left and kLongestBusRun; e.g. 20 s left gives 12 s, and
    // 3 s left gives 3 s.
    const std::chrono::nanoseconds limit =
        std::min<std::chrono::nanoseconds>(left, std::chrono::nanoseconds(kLongestBusRun));
    auto ran = setup.run_program(send_arguments(agent, *engine, pv::utf8_lossy(file.string()), id), limit);
    // The file is removed whatever the run gave, since the program has ended by now.
    std::error_code ignored;
    fs::remove(file, ignored);
    // An error from run_program may have come after the post was made, so it is Unconfirmed. Exit
    // 3 is bus-post's status for a 4xx refusal, so the bus certainly did not take it. Any other
    // non-zero status leaves delivery unknown.
    if (!ran.ok()) return outcome(Kind::Unconfirmed, ran.error().full_text());
    if (ran->status == 0) return outcome(Kind::Posted);
    if (ran->status == 3) return outcome(Kind::NotPosted, rejection_text(ran->stderr));
    return outcome(Kind::Unconfirmed, rejection_text(ran->stderr));
}

}  // namespace bus
