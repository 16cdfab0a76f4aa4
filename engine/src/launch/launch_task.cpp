// [SECTION] index
//   texts          the sentences a launch can end with
//   names          session name, slug, launch title, bus label
//   checks         pictures, model
//   launch_task    the steps, in order
//   services       the engine's own services
#include "launch/launch_task.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "bus/daemon.h"
#include "bus/link_worker.h"
#include "bus/mcp_settings.h"
#include "cards/text_checks.h"
#include "common/utf8.h"
#include "computer/driver_status.h"
#include "harness/access_token.h"
#include "launch/first_message.h"
#include "launch/folder_trust.h"
#include "launch/installed.h"
#include "launch/launch_services.h"
#include "model/kind_names.h"
#include "models/model_list.h"
#include "platform/support.h"
#include "pty/start_session.h"
#include "pty/terminal_tab.h"

namespace launch {

namespace {

namespace fs = std::filesystem;
using model::AgentKind;

// [SECTION] texts

constexpr std::string_view kTooLong =
    "Preparing the session took too long. No session was started; try again.";
constexpr std::string_view kPaused = "App access is paused. Continue before starting another agent.";
constexpr std::string_view kImageNotSaved = "an image for this task wasn't saved; try again";
constexpr std::string_view kNoRoutine = "This harness cannot run a local routine";
constexpr std::string_view kCardsNotRegistered =
    "Task cards could not be registered. Restart Pyrvane before starting another task.";
constexpr std::string_view kCardToolsNotAttached =
    "The card tools could not be attached; the agent was not started.";
constexpr std::string_view kCancelled =
    "The start was cancelled by a control change; it was not queued for Continue.";
constexpr std::string_view kMessageNotSent = "the session started, but its first message wasn't sent";
// The session runs, but the terminal found before the start did not open.
constexpr std::string_view kUnseen =
    "No terminal window could show it ({}). It runs and is listed in Your agents.";

// How long before the deadline the harness install must have answered.
constexpr auto kHarnessWaitMargin = std::chrono::seconds(8);

// The kinds that must get the card tools: without an admission (step 11) or with tools not
// attached (step 14) their start fails, and only they may run headless.
bool registered_kind(AgentKind k) {
    return k == AgentKind::Claude || k == AgentKind::Codex || k == AgentKind::Vesmark;
}

// Kinds that may join the bus; for any other kind the bus option is dropped without a daemon start
// or a warning.
bool bus_kind(AgentKind k) {
    switch (k) {
        case AgentKind::Claude:
        case AgentKind::Codex:
        case AgentKind::Opencode:
        case AgentKind::Gemini:
        case AgentKind::Qwen:
        case AgentKind::Goose:
        case AgentKind::Copilot:
        case AgentKind::Vesmark: return true;
        default: return false;
    }
}

// [SECTION] names

// The folder's last component as text; trailing separators do not count.
std::string last_component(const std::string& folder) {
    // The loop drops trailing separators: "/w/proj/" has an empty filename, its parent "/w/proj"
    // gives "proj". A root such as "/" has no relative path, so the loop stops and the result is
    // empty.
    fs::path p(folder);
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    return pv::utf8_lossy(p.filename().string());
}

// The first 24 characters of the last component, each one that is not an
// ASCII letter or digit made "-".
std::string folder_slug(const std::string& folder) {
    const std::string name = last_component(folder);
    std::string slug;
    int count = 0;
    // `count` counts characters, not bytes, and `i` moves by each character's encoded size.
    // Example: "my app!" gives "my-app-", and a multi-byte letter becomes a single "-".
    for (std::size_t i = 0; i < name.size() && count < 24; ++count) {
        const pv::Utf8Char c = pv::decode_utf8_at(name, i);
        const char32_t cp = c.code;
        const bool alnum = (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
        // `cp` is ASCII whenever `alnum` holds, so the cast keeps its value.
        slug += alnum ? static_cast<char>(cp) : '-';
        i += c.size;
    }
    return slug;
}

// A prompt that is only white space counts as none; then the title is the kind's display name and
// folder, e.g. "<name> in proj" for "/w/proj/".
std::string launch_title(const LaunchTask& t) {
    if (t.prompt) {
        const std::string_view trimmed = cards::trim_white_space(*t.prompt);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return fmt::format("{} in {}", kind_display_name(t.kind), last_component(t.folder));
}

// Four kinds show their display name and the rest their kind word, joined to the folder name by a
// middle dot.
std::string bus_label(const LaunchTask& t) {
    const bool named = t.kind == AgentKind::Claude || t.kind == AgentKind::Codex ||
                       t.kind == AgentKind::Opencode || t.kind == AgentKind::Vesmark;
    const std::string_view label = named ? kind_display_name(t.kind) : model::word(t.kind);
    return fmt::format("{} \u00b7 {}", label, last_component(t.folder));
}

// [SECTION] checks

// Whether `picture` is an existing file inside the screenshots folder, both
// made canonical (links and ".." resolved).
bool picture_saved(const fs::path& picture, const fs::path& screenshots) {
    // Any error resolving either path counts as not saved, so a missing screenshots folder refuses
    // every picture.
    std::error_code ec;
    const fs::path dir = fs::canonical(screenshots, ec);
    if (ec) return false;
    const fs::path file = fs::canonical(picture, ec);
    if (ec || !fs::is_regular_file(file, ec)) return false;
    // Compares path components rather than text, so "/s/screenshots2/a.png" is not taken as lying
    // inside "/s/screenshots".
    auto d = dir.begin();
    auto f = file.begin();
    for (; d != dir.end(); ++d, ++f)
        if (f == file.end() || *d != *f) return false;
    // At least one component must follow the folder's own, so the folder itself never counts as a
    // picture.
    return f != file.end();
}

}  // namespace

// [SECTION] launch_task

pv::Result<LaunchOutcome> launch_task(const LaunchTask& task) {
    // Built once, on the first call, and shared by every later call and thread.
    static const LaunchServices services = real_launch_services();
    return launch_task(task, services);
}

pv::Result<LaunchOutcome> launch_task(const LaunchTask& task, const LaunchServices& s) {
    const LaunchOptions& o = task.options;
    const AgentKind kind = task.kind;

    // 1-3: still wanted and possible.
    if (s.now() >= task.deadline) return pv::Error(std::string(kTooLong));
    if (s.gate->app_access_held()) return pv::Error(std::string(kPaused));
    // The epoch noted here is compared again once the gate is held (step 16), so a control change
    // made while this launch was being prepared cancels it.
    const std::uint64_t epoch = s.gate->access_epoch();
    {
        std::error_code ec;
        // The error_code form returns false for a missing or unreadable path instead of throwing.
        if (!fs::is_directory(task.folder, ec))
            return pv::Error(fmt::format("{} is not a folder", task.folder));
    }
    // A session to be shown needs a terminal: without one nothing starts.
    if (!task.background && s.find_terminal) PV_TRY(s.find_terminal());

    // 4: installed, or the maker's harness installed now.
    std::optional<fs::path> program_override;
    std::optional<fs::path> node_folder;
    EnvPairs harness_env;
    // Vesmark may start without being installed: the harness is installed now, and its launcher
    // replaces the program while its node folder goes first on PATH. Its account variables are
    // added in either case.
    if (kind == AgentKind::Vesmark) {
        const std::vector<AgentKind> kinds = s.installed_kinds();
        if (std::find(kinds.begin(), kinds.end(), AgentKind::Codex) != kinds.end()) s.spawn_prewarm_once();
        if (std::find(kinds.begin(), kinds.end(), AgentKind::Vesmark) == kinds.end()) {
            // The install must answer eight seconds before the launch deadline, leaving time for
            // the remaining steps.
            const harness::HarnessProgram h = PV_TRY(s.install_harness(task.deadline - kHarnessWaitMargin));
            program_override = h.launcher;
            node_folder = h.node_bin();
        }
        harness_env = s.harness_account_env();
    } else {
        const std::vector<AgentKind> kinds = s.installed_report_kinds();
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
            return pv::Error(
                fmt::format("{} isn't installed on this computer. Install it, or pick another agent.",
                            kind_display_name(kind)));
    }

    // 5: the pictures lie in the screenshots folder.
    std::vector<fs::path> pictures;
    // The screenshot comes first, then the images in order; the command gets the same list
    // (`paths`).
    if (o.screenshot) pictures.push_back(*o.screenshot);
    pictures.insert(pictures.end(), o.images.begin(), o.images.end());
    if (!pictures.empty()) {
        const fs::path screenshots = s.screenshots_dir();
        for (const fs::path& p : pictures)
            if (!picture_saved(p, screenshots)) return pv::Error(std::string(kImageNotSaved));
    }

    // 6-8: routine limits, folder trust, the model.
    if (o.headless && !registered_kind(kind)) return pv::Error(std::string(kNoRoutine));
    // This runs before the later checks, so a launch that fails afterwards may still have marked
    // the folder trusted.
    if (kind == AgentKind::Claude && !o.ask_first) s.mark_folder_trusted(task.folder);
    std::optional<std::string> model_id;
    // An absent or blank model means the kind's default; only a non-blank one must be choosable
    // for the kind and look like a model id.
    if (task.model) {
        const std::string_view trimmed = cards::trim_white_space(*task.model);
        if (!trimmed.empty()) {
            if (!models::choosable(kind))
                return pv::Error(fmt::format(
                    "Pyrvane doesn't know how to choose a model for {}; leave the model on Default",
                    model::word(kind)));
            if (!s.valid_model_id(trimmed))
                return pv::Error(fmt::format("\"{}\" doesn't look like a model id", trimmed));
            model_id = std::string(trimmed);
        }
    }

    // 9-10: the computer-use driver and the bus.
    std::optional<bus::McpCommand> driver;
    // Stays none when the driver does not serve, and then no computer tools are offered.
    if (o.computer) driver = s.driver_command();
    std::optional<std::string> warning;
    bool joins_bus = false;
    // A bus that cannot start does not stop the launch: its error becomes the outcome's warning
    // and the agent starts off the bus.
    if (o.bus && bus_kind(kind)) {
        pv::Status daemon = s.ensure_daemon();
        if (daemon.ok())
            joins_bus = true;
        else
            warning = daemon.error().full_text();
    }

    // 11-12: registration for the card tools.
    std::optional<cards::McpCommand> admission =
        s.admit_launch(kind, fs::path(task.folder), launch_title(task), o.launch_id);
    if (!admission && registered_kind(kind)) return pv::Error(std::string(kCardsNotRegistered));
    std::string session;
    if (admission) {
        // An admitted launch's session is "<kind word>-<launch id>"; an unadmitted one is named at
        // step 17 instead.
        session = fmt::format("{}-{}", model::word(kind), admission->launch_id);
        // When storing the session fails, the launch is deleted because nothing will run for it.
        if (s.cards_running()) {
            pv::Status stored = s.set_launch_session(admission->launch_id, session);
            if (!stored.ok()) {
                // Nothing runs for it: the launch must not stay open.
                s.delete_launch(admission->launch_id);
                return std::move(stored).error();
            }
        }
    }

    // 13-14: MCP settings and the card tools.
    std::optional<bus::McpSetup> settings;
    // Settings are written only when there is something to put in them: the bus, the card tools,
    // or a driver this kind accepts.
    if (joins_bus || admission || (driver && bus::takes_driver(kind))) {
        bus::McpRequest request{.kind = kind,
                                .agent = s.new_agent_name(kind),
                                .name = bus_label(task),
                                .bus = joins_bus,
                                .computer = driver,
                                .tasks = std::nullopt};
        if (admission) request.tasks = bus::McpCommand{admission->program, admission->args};
        auto written = s.write_agent_mcp_settings(request);
        // A failed write is tried once more without the bus, keeping the cards and driver; its
        // error becomes the warning. If the retry fails too, there are no settings.
        if (!written.ok()) {
            warning = written.error().full_text();
            request.bus = false;
            written = s.write_agent_mcp_settings(request);
        }
        if (written.ok()) settings = std::move(*written);
    }
    // Card tools count only when the written settings actually carry the tasks entry.
    const bool card_tools = admission && settings && settings->tasks;
    // An admission whose tools were not attached is deleted, and its session name cleared so that
    // step 17 builds the other form.
    if (admission && !card_tools) {
        s.delete_launch(admission->launch_id);
        admission.reset();
        session.clear();
    }
    if (!card_tools && registered_kind(kind)) return pv::Error(std::string(kCardToolsNotAttached));

    // 15: the first message.
    FirstMessageParts parts{.prompt = task.prompt,
                            .context = o.context,
                            .screenshot = o.screenshot,
                            .images = o.images,
                            .toolkit = o.toolkit,
                            .folder = task.folder,
                            .bus_name = std::nullopt,
                            .tool_guidance = s.tool_guidance(settings && settings->computer),
                            .card_tools = card_tools};
    // The bus name goes into the message only when the written settings did join the bus, not
    // merely when the bus was asked for.
    if (settings && settings->bus) parts.bus_name = settings->agent;
    const std::optional<std::string> message = compose_first_message(parts);

    // 16: the control gate, held shared until the outcome is recorded.
    std::optional<computer::GateShared> gate_held;
    // The shared hold lasts until this function returns, covering the start and the recording of
    // its outcome.
    gate_held.emplace(*s.gate);
    // Held access or a changed epoch means the controls changed since step 1; the launch is
    // deleted and nothing is started.
    if (s.gate->app_access_held() || s.gate->access_epoch() != epoch) {
        if (admission) s.delete_launch(admission->launch_id);
        return pv::Error(std::string(kCancelled));
    }

    // 17-23, each failure recorded on the launch (24).
    bool session_started = false;
    std::optional<std::string> unseen;
    // Steps 17 to 23 run inside this lambda so that every failure returns to the single recording
    // at step 24.
    auto start = [&]() -> pv::Status {
        CommandRequest command{.kind = kind,
                               .message = message,
                               .paths = pictures,
                               .model = model_id,
                               .settings = std::nullopt,
                               .program = program_override,
                               .node_folder = node_folder,
                               .ask_first = o.ask_first,
                               .headless = o.headless};
        if (settings) command.settings = CommandSettings{settings->args, settings->wrapper};
        const AgentCommand built = PV_TRY(s.agent_command(command));
        // Example: kind word "goose", folder "/w/my app", unix_millis 123456789 give
        // "goose-my-app-56789".
        if (!admission)
            session = fmt::format("{}-{}-{}", model::word(kind), folder_slug(task.folder),
                                  s.unix_millis() % 100000);
        // The deadline is checked again after the command is built, as the last thing before the
        // session starts.
        if (s.now() >= task.deadline) return pv::Error(std::string(kTooLong));

        model::Spec spec{
            .cwd = fs::path(task.folder), .program = built.program, .args = built.args, .env = {}};
        // The node folder goes first on PATH. If the engine's PATH is missing or not UTF-8, only
        // "<node folder>:" is set.
        if (node_folder)
            spec.env.push_back({"PATH", fmt::format("{}:{}", pv::utf8_lossy(node_folder->string()),
                                                    s.engine_path_env().value_or(""))});
        // Variables are added in a fixed order: PATH, the harness account, Goose's auto mode, then
        // those from the MCP settings.
        for (auto& [name, value] : harness_env) spec.env.push_back({name, value});
        if (kind == AgentKind::Goose && !o.ask_first) spec.env.push_back({"GOOSE_MODE", "auto"});
        if (settings)
            for (auto& [name, value] : settings->env) spec.env.push_back({name, value});
        pv::Result<model::Session> hosted = s.start_session(session, spec);
        if (!hosted.ok()) {
            // The host may be gone before its Session was seen. An agent that
            // reached its task tools with this launch's key did run, however
            // soon it ended: that is a start whose session is over, and the
            // launch's cards tell how it went. Otherwise it never started.
            if (!admission || !s.launch_reached_tools || !s.launch_reached_tools(admission->launch_id))
                return std::move(hosted).error();
            // This success skips the bus record, the terminal and the first message, since the
            // session is already over.
            session_started = true;
            return pv::ok();
        }
        session_started = true;

        // The agent is recorded on the bus only once a session runs.
        if (settings && settings->bus) s.write_agents_file(settings->agent);
        if (!task.background) {
            pv::Status shown = s.open_in_terminal(session);
            // A terminal failure does not fail the start: the reason goes to the outcome's
            // `unseen`.
            if (!shown.ok()) unseen = fmt::format(kUnseen, shown.error().full_text());
        }
        if (message && first_message_typed(kind)) {
            pv::Status sent = s.deliver_first_message(kind, session, *message);
            // session_started is already true here, so the launch is not ended at step 24 even
            // though the start fails.
            if (!sent.ok()) return std::move(sent).error().context(std::string(kMessageNotSent));
        } else if (message && !o.headless && s.confirm_started) {
            // The message went on the command line: an agent that refused it
            // (or its flags) is gone within moments, and that is no start. A
            // headless run may end quickly by design.
            pv::Status running = s.confirm_started(kind, session);
            if (!running.ok()) return std::move(running).error().context(std::string(kMessageNotSent));
        }
        return pv::ok();
    };
    // A failure here has already passed the gate check, so it is recorded on the launch, unlike
    // the earlier returns.
    pv::Status started = start();

    // 24: the outcome on the launch.
    if (!started.ok()) {
        // Recorded even without an admission; `admission` is then none.
        s.set_launch_status(admission, std::nullopt, &started.error());
        // A launch with no session running would stay open for good (its
        // routine busy, its row in every cards event): it ends here.
        if (admission && !session_started) s.end_launch(admission->launch_id);
        return std::move(started).error();
    }
    // On success the recorded session is the one just started, or, in the case at step 17 where
    // the session had ended before it was seen, its name.
    s.set_launch_status(admission, session, nullptr);
    return LaunchOutcome{
        .session = session,
        .warning = warning,
        .launch_id = admission ? std::optional<std::string>(admission->launch_id) : std::nullopt,
        .unseen = unseen};
}

// [SECTION] services

LaunchServices real_launch_services() {
    LaunchServices s;
    s.admit_launch = [](AgentKind kind, const fs::path& folder, std::string_view title,
                        const std::optional<std::string>& id) {
        return cards::admit_launch(kind, folder, title, id);
    };
    s.cards_running = [] { return cards::cards_running(); };
    s.set_launch_session = [](std::string_view id, const std::optional<std::string>& session) {
        return cards::set_launch_session(id, session);
    };
    s.delete_launch = [](std::string_view id) { cards::delete_launch(id); };
    s.end_launch = [](std::string_view id) { cards::end_launch(id); };
    s.launch_reached_tools = [](std::string_view id) { return cards::launch_reached_tools(id); };
    s.set_launch_status = [](const std::optional<cards::McpCommand>& admission,
                             const std::optional<std::string>& session,
                             const pv::Error* error) { cards::set_launch_status(admission, session, error); };

    s.ensure_daemon = [] { return bus::ensure_daemon(); };
    s.new_agent_name = [](AgentKind kind) { return bus::new_agent_name(kind); };
    s.write_agent_mcp_settings = [](const bus::McpRequest& r) { return bus::write_agent_mcp_settings(r); };
    s.write_agents_file = [](const std::string& agent) { bus::record_bus_agent(agent); };

    // Over every kind, unlike installed_report_kinds, which gives only the installed report's
    // kinds.
    s.installed_kinds = [] {
        return installed_kinds(std::vector<AgentKind>(model::kAllKinds.begin(), model::kAllKinds.end()));
    };
    s.spawn_prewarm_once = [] { spawn_prewarm_once(); };
    s.install_harness = [](std::chrono::steady_clock::time_point deadline) {
        return harness::start_install_thread(deadline);
    };
    s.harness_account_env = [] { return harness::account_env(); };
    s.installed_report_kinds = [] { return installed_report().kinds; };

    s.gate = &computer::gate();
    // None when the driver does not serve or has no command to offer.
    s.driver_command = []() -> std::optional<bus::McpCommand> {
        if (!computer::driver_serving()) return std::nullopt;
        auto cmd = computer::driver_mcp_command();
        if (!cmd) return std::nullopt;
        return bus::McpCommand{cmd->program, cmd->args};
    };
    s.tool_guidance = [](bool written) { return computer::tool_guidance(written); };

    s.screenshots_dir = [] { return platform::support_dir() / "screenshots"; };
    s.mark_folder_trusted = [](const std::string& folder) { mark_folder_trusted(folder); };
    s.valid_model_id = [](std::string_view id) { return models::valid_model_id(id); };
    s.agent_command = [](const CommandRequest& r) { return agent_command(r); };
    // A PATH that is missing or not valid UTF-8 gives none, so step 17 then puts only the node
    // folder on PATH.
    s.engine_path_env = []() -> std::optional<std::string> {
        const char* path = std::getenv("PATH");
        if (!path || !pv::json::valid_utf8(path)) return std::nullopt;
        return std::string(path);
    };

    s.start_session = [](std::string_view name, const model::Spec& spec) {
        return pty::host::start_session(name, spec);
    };
    s.open_in_terminal = [](std::string_view name) { return pty::host::open_in_terminal(name); };
    s.find_terminal = [] { return pty::host::find_terminal(); };
    s.confirm_started = [](AgentKind kind, const std::string& session) {
        return confirm_started(kind, session);
    };
    s.deliver_first_message = [](AgentKind kind, const std::string& session, const std::string& message) {
        return deliver_first_message(kind, session, message);
    };

    s.now = [] { return std::chrono::steady_clock::now(); };
    s.unix_millis = [] { return platform::unix_millis(); };
    return s;
}

}  // namespace launch
