// Sending the person's message to an agent through the maker's bus: the text
// goes into a message file "outgoing-<32 hex digits>" of the bus folder, and
// the bus program runs the engine's `bus-post` as the person's identity
// ("pyrvane-you", "You (from Pyrvane)") connected to the agent. The text is
// never put on a command line. One delivery at a time per process.
//
// Threads: the delivery worker's; blocks until the outcome is known, at most
// until the deadline (the bus program gets at most 12 seconds).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "run/run_helper.h"

namespace bus {

inline constexpr std::string_view kPersonId = "pyrvane-you";
inline constexpr std::string_view kPersonName = "You (from Pyrvane)";
inline constexpr std::chrono::milliseconds kLeastTimeToSend{500};
inline constexpr std::chrono::seconds kLongestBusRun{12};
inline constexpr std::chrono::milliseconds kSendLockPoll{50};

struct BusSendOutcome {
    enum class Kind {
        Posted,       // bus-post ended with 0: the bus took it
        NotPosted,    // it certainly did not reach the bus (text says why)
        Unconfirmed,  // whether the bus took it is not known (text says why)
        OutOfTime,    // the deadline came before the bus program started
    };
    Kind kind = Kind::OutOfTime;
    std::string text;  // for NotPosted and Unconfirmed
};

// What send_as_person uses; tests give their own.
struct SendSetup {
    std::function<pv::Status()> ensure_daemon;
    std::function<pv::Result<run::HelperOutput>(const std::vector<std::string>&, std::chrono::nanoseconds)>
        run_program;
    std::filesystem::path bus_dir;                    // where the message file goes
    std::function<pv::Result<std::string>()> engine;  // the engine program run as bus-post
    std::function<std::chrono::steady_clock::time_point()> now;
};

// The engine's own: ensure_daemon, run_program, the support folder's bus
// folder, PYRVANE_ENGINE_BIN else /proc/self/exe, the steady clock.
SendSetup standard_send_setup();

// The 16 arguments of the bus program after its name.
std::vector<std::string> send_arguments(const std::string& agent, const std::string& engine,
                                        const std::string& message_file, const std::string& id);

// "Vesmark Bus didn't take it", with ": " and the first line of the bus
// program's standard error that is not blank (trimmed) when there is one.
std::string rejection_text(std::string_view stderr_bytes);

// Posts `message` to `agent` with the idempotency key "pyrvane-<id>".
BusSendOutcome send_as_person(const std::string& agent, const std::string& message, const std::string& id,
                              std::chrono::steady_clock::time_point deadline);
BusSendOutcome send_as_person(const std::string& agent, const std::string& message, const std::string& id,
                              std::chrono::steady_clock::time_point deadline, const SendSetup& setup);

}  // namespace bus
