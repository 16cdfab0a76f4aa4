// The serving engine as the desktop's child: `pyrvane-engine serve` with its
// standard input and output on pipes and its standard error in
// logs/engine.log of the local product folder. One Engine handle holds the
// running process, its event channel and the parts other threads share,
// which outlive restarts: the input (a lock around the pipe, swapped at each
// restart) with the handshake flag, the set-aside table and the agent
// summary. Dropping the handle stops the engine.
//
// Threads: start, stop, restart and drop on the UI thread; EngineInput from
// any thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"
#include "os/engine/channel.h"
#include "os/engine/piped_child.h"

namespace os {

inline constexpr std::string_view kEngineProgram = "pyrvane-engine";
inline constexpr std::chrono::milliseconds kStopGrace{8000};

// The engine program: PYRVANE_ENGINE when set (it must name a file), else
// pyrvane-engine beside the running program.
pv::Result<std::filesystem::path> engine_path();

// The serving command for a terminal text (trimmed here): "serve", and
// PYRVANE_TERMINAL when the trimmed text is not empty.
pv::Result<PipedCommand> engine_command(std::string_view terminal);

// The write end of the engine's input behind the one lock every line is
// written under. Empty when the engine has no input.
struct InputSlot {
    std::mutex mu;
    platform::OwnedFd pipe;
};

// What writers hold: the input and the handshake, valid across restarts.
struct EngineInput {
    std::shared_ptr<InputSlot> input;
    std::shared_ptr<Handshake> handshake;
};

// Writes one line: the value's compact JSON (keys in byte order) and a line feed.
pv::Status write_line(const EngineInput& input, const pv::json::Value& value);

// The user's account session: the access token and its expiry on the steady clock.
struct AccountSession {
    std::string access_token;
    std::chrono::steady_clock::time_point expires;
    std::string email{};  // the account's e-mail address (never sent to the engine)
};

// Tells the engine the account session in two adjacent lines (see the
// source). False, with nothing run or written, when `generation` is no
// longer `current`. The hand-over step runs under the input lock before the
// handshake is checked; it must not write to the engine.
pv::Result<bool> send_account_session(const EngineInput& input, std::uint64_t generation,
                                      const std::atomic<std::uint64_t>& current,
                                      const std::optional<AccountSession>& session,
                                      const std::function<void()>& hand_over = {});

// The two account lines (tests compare them byte for byte).
std::vector<std::string> account_lines(const std::optional<AccountSession>& session,
                                       std::chrono::system_clock::time_point now,
                                       std::chrono::steady_clock::time_point steady_now);

class Engine {
public:
    using CommandBuilder = std::function<pv::Result<PipedCommand>()>;

    // Starts the engine for the settings' terminal text. Fails with
    // "starting Pyrvane's engine" and the cause.
    static pv::Result<std::unique_ptr<Engine>> start(std::string_view terminal);
    static pv::Result<std::unique_ptr<Engine>> start_with(CommandBuilder make_command);

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    // Sends the shutdown line, waits up to 8 s for the engine to end, then
    // kills it. Reports nothing.
    void stop();
    // Stops the engine and starts a new one in this handle. On failure the
    // handle keeps the stopped process and its old channel.
    pv::Status restart();

    EngineInput input() const { return {input_, handshake_}; }
    std::optional<EngineMessage> try_receive() { return events_->try_receive(); }
    std::optional<EngineMessage> receive_for(std::chrono::milliseconds limit) {
        return events_->receive_for(limit);
    }
    std::vector<pv::json::Value> take_pending_events() { return os::take_pending_events(*latest_); }
    void init_agent_summary(std::shared_ptr<NotificationSink> sink, bool notifications, bool notify_finished);
    void set_notify_flags(bool notifications, bool notify_finished);
    pid_t pid() const { return pid_; }

private:
    Engine() = default;
    struct Spawned {
        pid_t pid;
        platform::OwnedFd input;
        std::shared_ptr<EngineChannel> events;
    };
    pv::Result<Spawned> spawn();

    pid_t pid_ = -1;
    bool collected_ = false;
    std::shared_ptr<EngineChannel> events_;
    std::shared_ptr<InputSlot> input_ = std::make_shared<InputSlot>();
    std::shared_ptr<Handshake> handshake_ = std::make_shared<Handshake>();
    std::shared_ptr<LatestTable> latest_ = std::make_shared<LatestTable>();
    std::shared_ptr<SummarySlot> summary_ = std::make_shared<SummarySlot>();
    CommandBuilder make_command_;
};

// True when one of our own process arguments is exactly "--check-sidecar":
// the engine's error stream is then ours and no log is touched.
bool checking_sidecar();

// Moves logs/engine.log to engine-previous.log, creates a fresh engine.log
// and returns it open for writing; an invalid descriptor when that fails.
platform::OwnedFd prepare_engine_log(const std::filesystem::path& logs);

}  // namespace os
