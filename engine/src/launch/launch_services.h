// What the task launcher uses of the engine's other services: the cards
// store, the maker's bus and harness, the computer-use driver, the app-access
// gate, hosted sessions and terminals. The engine's own are made by
// real_launch_services(); tests replace single members.
//
// Threads: a LaunchServices is read by the launch threads; every member must
// be callable from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bus/mcp_settings.h"
#include "cards/launch_registry.h"
#include "common/result.h"
#include "computer/gate.h"
#include "harness/install_thread.h"
#include "launch/agent_command.h"
#include "launch/launch_task.h"
#include "model/enums.h"
#include "model/pty_records.h"

namespace launch {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

struct LaunchServices {
    // [cards] Registers a launch (kind, folder, title, launch id); none when
    // refused, failed or the cards are off.
    std::function<std::optional<cards::McpCommand>(model::AgentKind, const std::filesystem::path&,
                                                   std::string_view, const std::optional<std::string>&)>
        admit_launch;
    std::function<bool()> cards_running;  // whether the cards store runs
    std::function<pv::Status(std::string_view, const std::optional<std::string>&)> set_launch_session;
    std::function<void(std::string_view)> delete_launch;
    std::function<void(std::string_view)> end_launch;  // a start that failed with no session running
    // Whether the launch's agent reached its task tools with the launch's key
    // (proof that it ran, however soon it ended); empty: never.
    std::function<bool(std::string_view)> launch_reached_tools;
    std::function<void(const std::optional<cards::McpCommand>&, const std::optional<std::string>&,
                       const pv::Error*)>
        set_launch_status;

    // [bus]
    std::function<pv::Status()> ensure_daemon;
    std::function<std::string(model::AgentKind)> new_agent_name;
    std::function<pv::Result<bus::McpSetup>(const bus::McpRequest&)> write_agent_mcp_settings;
    std::function<void(const std::string&)> write_agents_file;  // records a bus agent; never fails

    // [harness]
    std::function<std::vector<model::AgentKind>()> installed_kinds;  // of all eighteen kinds
    std::function<void()> spawn_prewarm_once;
    std::function<pv::Result<harness::HarnessProgram>(std::chrono::steady_clock::time_point)> install_harness;
    std::function<EnvPairs()> harness_account_env;
    std::function<std::vector<model::AgentKind>()> installed_report_kinds;  // the installed report's kinds

    // [computer]
    computer::AppAccessGate* gate = nullptr;  // the app-access gate
    std::function<std::optional<bus::McpCommand>()>
        driver_command;  // none unless this engine's driver serves
    std::function<std::optional<std::string>(bool)> tool_guidance;

    // [folders and commands]
    std::function<std::filesystem::path()> screenshots_dir;  // "screenshots" in the support folder
    std::function<void(const std::string&)> mark_folder_trusted;
    std::function<bool(std::string_view)> valid_model_id;
    std::function<pv::Result<AgentCommand>(const CommandRequest&)> agent_command;
    std::function<std::optional<std::string>()> engine_path_env;  // the engine's own PATH

    // [sessions]
    std::function<pv::Result<model::Session>(std::string_view, const model::Spec&)> start_session;
    std::function<pv::Status(std::string_view)> open_in_terminal;
    // Whether a terminal could show a session; empty: not looked for.
    std::function<pv::Status()> find_terminal;
    std::function<pv::Status(model::AgentKind, const std::string&, const std::string&)> deliver_first_message;
    // Watches the first moments of an agent that took its message on the
    // command line; empty: not watched.
    std::function<pv::Status(model::AgentKind, const std::string&)> confirm_started;

    // [clocks]
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<std::uint64_t()> unix_millis;
};

// The engine's own services.
LaunchServices real_launch_services();

// launch_task with `services` in place of the engine's.
pv::Result<LaunchOutcome> launch_task(const LaunchTask& task, const LaunchServices& services);

}  // namespace launch
