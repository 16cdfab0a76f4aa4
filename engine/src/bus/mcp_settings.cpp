/*
 * Turns one launch's choice of MCP servers into what an agent kind needs at start.
 * write_agent_mcp_settings first drops the servers the kind does not take. Then, per kind, it
 * either writes a JSON settings file under the bus folder, through write_settings_file and one of
 * the put_mcp_* entry writers, or builds options, environment pairs or a wrapper directly. When
 * the bus is asked for, the bus program's `harness config` writes the base settings file, and the
 * driver and task entries are added over it. Every file is named after the agent.
 */
#include "bus/mcp_settings.h"

#include <system_error>

#include "bus/bus_program.h"
#include "common/atomic_write.h"
#include "common/json/reader.h"
#include "common/random_uuid.h"
#include "common/utf8.h"
#include "common/whole_file.h"
#include "platform/support.h"

namespace bus {

namespace {

// The size limit of an agent's settings or config file.
constexpr std::uint64_t kMaxConfigFileBytes = 64 * 1024 * 1024;

namespace fs = std::filesystem;
using model::AgentKind;
using namespace std::chrono_literals;

// The default EnvLookup for the overload without places; getenv gives null for an unset variable.
const char* process_env(const char* name) { return std::getenv(name); }

// The server names.
constexpr const char* kBusServer = "vesmark_bus";
constexpr const char* kDriverServer = "cua_driver";
constexpr const char* kTasksServer = "pyrvane";

// Only these three kinds keep the task tools' server. write_agent_mcp_settings resets r.tasks for
// every other kind, so no entry and no `tasks` flag come out for them.
bool takes_tasks(AgentKind k) {
    return k == AgentKind::Claude || k == AgentKind::Codex || k == AgentKind::Vesmark;
}

// Paths go into JSON and arguments as text; utf8_lossy makes any path yield a string.
std::string text_of(const fs::path& p) { return pv::utf8_lossy(p.string()); }

// Strips whitespace from both ends; empty or all-whitespace input gives an empty string. Used on
// the bus program's stderr, e.g. "  bad\n" becomes "bad".
std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(first, last - first + 1));
}

// A parse failure comes back with `message` added as context; a parsed value is converted to the
// sorted form the writers work on.
pv::Result<pv::json::Sorted> parse_sorted(std::string_view text, const char* message) {
    auto value = pv::json::parse(text);
    if (!value.ok()) return std::move(value).error().context(message);
    return pv::json::to_sorted(*value);
}

// A root object with one empty object under `key`, e.g. {"mcpServers": {}}; it is the base when
// the bus is not asked for.
pv::json::Sorted empty_root(const char* key) {
    pv::json::Sorted root = pv::json::Sorted::object();
    root[key] = pv::json::Sorted::object();
    return root;
}

// One settings file: the bus program's own file as the base when the bus is
// asked for, else `defaults`; then the driver and task tools entries.
pv::Status write_settings_file(const fs::path& path, const std::string& harness_word,
                               const pv::json::Sorted& defaults, const char* root_key, EntryWriter put,
                               const McpRequest& r) {
    // The old file is removed first, ignoring errors such as its absence. What is read back after
    // `harness config` can then only be what that run wrote.
    std::error_code ignored;
    fs::remove(path, ignored);
    pv::json::Sorted base = defaults;
    if (r.bus) {
        // The bus program writes the kind's base settings straight to `path`; the run is limited
        // to 5 seconds.
        auto ran = PV_TRY(run_program({"harness", "config", harness_word, "--scope", std::string(kScope),
                                       "--agent", r.agent, "--name", r.name, "--output", text_of(path)},
                                      5s));
        // A non-zero exit becomes an error that carries the trimmed stderr.
        if (ran.status != 0)
            return pv::Error("Vesmark Bus couldn't prepare " + harness_word + ": " + trimmed(ran.stderr));
        const std::string text = PV_TRY(pv::read_whole_file(path, kMaxConfigFileBytes));
        base = PV_TRY(parse_sorted(text, "Vesmark Bus wrote an unreadable config file"));
        // The entry writers index into the base, so it must be an object, and its root key, when
        // present, must be an object too; a missing root key is allowed.
        if (!base.is_object() || (base.contains(root_key) && !base[root_key].is_object()))
            return pv::Error("Vesmark Bus wrote an unreadable config file");
    }
    // Driver and task entries replace any same-named entries in the base; the bus's own entry
    // comes only from the base.
    if (r.computer) put(base, kDriverServer, *r.computer);
    if (r.tasks) put(base, kTasksServer, *r.tasks);
    // Written atomically as a private file, replacing the one removed above.
    return pv::write_file_atomic(path, pv::json::pretty(base), pv::FileMode::private_file);
}

// A JSON array of the texts, in the given order.
pv::json::Sorted text_list(const std::vector<std::string>& texts) {
    pv::json::Sorted list = pv::json::Sorted::array();
    for (const std::string& t : texts) list.push_back(t);
    return list;
}

// Each argument is double-quoted by escape_quotes, and the results are joined by commas inside
// brackets, e.g. {"mcp", "a b"} gives ["mcp","a b"].
std::string codex_list(const std::vector<std::string>& args) {
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ",";
        out += escape_quotes(args[i]);
    }
    return out + "]";
}

// An unset or empty variable falls back to the fixed path; any non-empty value is used as it is.
std::string system_settings_path(const pv::EnvLookup& env, const char* variable, const char* fallback) {
    const char* value = env(variable);
    return value && *value ? std::string(value) : std::string(fallback);
}

}  // namespace

// Every kind not listed here has its driver request dropped by write_agent_mcp_settings.
bool takes_driver(model::AgentKind k) {
    switch (k) {
        case model::AgentKind::Claude:
        case model::AgentKind::Codex:
        case model::AgentKind::Opencode:
        case model::AgentKind::Gemini:
        case model::AgentKind::Qwen:
        case model::AgentKind::Goose:
        case model::AgentKind::Copilot: return true;
        default: return false;
    }
}

std::string new_agent_name(AgentKind kind) {
    // This name also names the agent's settings files, e.g. <agent>.mcp.json.
    return "pyrvane-" + std::string(model::word(kind)) + "-" + pv::random_uuid_hex().substr(0, 8);
}

// Only backslash and double quote are escaped; every other character passes through unchanged, so
// C:\x gives "C:\\x" with the outer quotes added.
std::string escape_quotes(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out + "\"";
}

// Each text is wrapped in single quotes, and each single quote inside becomes '\'' (close, escaped
// quote, reopen); an empty text gives ''.
std::vector<std::string> shell_quote_args(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& t : texts) {
        std::string q = "'";
        for (char c : t) {
            if (c == '\'')
                q += "'\\''";
            else
                q += c;
        }
        out.push_back(q + "'");
    }
    return out;
}

// The data folder is VESMARK_BUS_DATA_DIR when it is set and non-empty, else a folder under the
// user's local folder. The runtime folder comes from runtime_dir with the same environment.
std::vector<std::string> mcp_server_args(std::string_view agent, std::string_view name,
                                         const pv::EnvLookup& env) {
    std::string data;
    if (const char* v = env("VESMARK_BUS_DATA_DIR"); v && *v)
        data = v;
    else
        data = text_of(pv::user_folders(env).local / "Vesmark Bus");
    return {"mcp",           "stdio",
            "--scope",       std::string(kScope),
            "--agent",       std::string(agent),
            "--name",        std::string(name),
            "--data-dir",    data,
            "--runtime-dir", text_of(runtime_dir(env))};
}

// Stdio entries go under "mcpServers". Only the task tools' entry gets a "timeout", in
// milliseconds: 1,620,000, which is 27 minutes.
void put_mcp_stdio_entry(pv::json::Sorted& settings, const std::string& server, const McpCommand& command) {
    pv::json::Sorted entry = {
        {"type", "stdio"}, {"command", command.command}, {"args", text_list(command.args)}};
    if (server == kTasksServer) entry["timeout"] = kTaskToolsTimeoutMs;
    settings["mcpServers"][server] = std::move(entry);
}

// Entries go under "mcp", with the program and its arguments joined into one "command" array:
// command prog with args -x gives ["prog","-x"]. Each entry is marked enabled.
void put_mcp_local_entry(pv::json::Sorted& settings, const std::string& server, const McpCommand& command) {
    std::vector<std::string> line{command.command};
    line.insert(line.end(), command.args.begin(), command.args.end());
    settings["mcp"][server] = {{"type", "local"}, {"command", text_list(line)}, {"enabled", true}};
}

// Like the stdio form, but typed "local" and with "tools": ["*"] added.
void put_mcp_local_tools_entry(pv::json::Sorted& settings, const std::string& server,
                               const McpCommand& command) {
    settings["mcpServers"][server] = {{"type", "local"},
                                      {"command", command.command},
                                      {"args", text_list(command.args)},
                                      {"tools", text_list({"*"})}};
}

// Only "command" and "args", with no type field.
void put_mcp_command_entry(pv::json::Sorted& settings, const std::string& server, const McpCommand& command) {
    settings["mcpServers"][server] = {{"command", command.command}, {"args", text_list(command.args)}};
}

pv::Result<std::string> merge_system_settings(const std::optional<std::string>& system,
                                              std::string_view generated) {
    // The generated text must parse, or the merge fails. The system text is used only when it
    // parses to an object; otherwise the result starts empty.
    const pv::json::Sorted ours =
        PV_TRY(parse_sorted(generated, "Vesmark Bus wrote an unreadable settings file"));
    pv::json::Sorted result = pv::json::Sorted::object();
    if (system) {
        auto theirs = pv::json::parse(*system);
        if (theirs.ok()) {
            pv::json::Sorted v = pv::json::to_sorted(*theirs);
            if (v.is_object()) result = std::move(v);
        }
    }
    // A missing or non-object "mcpServers" is replaced by an empty object. The generated servers
    // are then copied in one by one, so system servers with other names stay and same-named ones
    // are overwritten.
    if (!result.contains("mcpServers") || !result["mcpServers"].is_object())
        result["mcpServers"] = pv::json::Sorted::object();
    if (ours.is_object() && ours.contains("mcpServers") && ours["mcpServers"].is_object())
        for (const auto& [name, entry] : ours["mcpServers"].items()) result["mcpServers"][name] = entry;
    return pv::json::pretty(result);
}

pv::Result<McpSetup> write_agent_mcp_settings(const McpRequest& request) {
    // The support folder's "bus" folder and the real process environment.
    return write_agent_mcp_settings(request, McpPlaces{platform::support_dir() / "bus", process_env});
}

pv::Result<McpSetup> write_agent_mcp_settings(const McpRequest& request, const McpPlaces& places) {
    // A copy, so dropping the servers a kind doesn't take leaves the caller's request as it was.
    McpRequest r = request;
    if (!takes_driver(r.kind)) r.computer.reset();
    if (!takes_tasks(r.kind)) r.tasks.reset();
    McpSetup setup;
    setup.agent = r.agent;
    setup.name = r.name;
    // When nothing is asked for that this kind takes, no file is written and the setup carries
    // only the two names, with all flags false.
    if (!r.bus && !r.computer && !r.tasks) return setup;

    std::optional<fs::path> bus_program;
    if (r.bus) {
        // The agent's environment gets the bus runtime folder. When program_override gives no
        // path, the whole setup fails before any folder or file is made.
        setup.env.emplace_back("VESMARK_BUS_RUNTIME_DIR", text_of(runtime_dir(places.env)));
        bus_program = program_override(places.env);
        if (!bus_program) return pv::Error("Vesmark Bus isn't downloaded yet");
    }
    // The bus folder is made only once there is something to set up; a failure here stops the
    // setup.
    PV_TRY(pv::make_dirs(places.bus_dir));
    const fs::path dir = places.bus_dir;
    // Called only when r.bus is set, so *bus_program is present whenever it runs.
    auto bus_command = [&] {
        return McpCommand{text_of(*bus_program), mcp_server_args(r.agent, r.name, places.env)};
    };

    switch (r.kind) {
        case AgentKind::Claude: {
            const fs::path file = dir / (r.agent + ".mcp.json");
            PV_TRY(write_settings_file(file, "claude-code", empty_root("mcpServers"), "mcpServers",
                                       put_mcp_stdio_entry, r));
            setup.args = {"--mcp-config", text_of(file)};
            break;
        }
        case AgentKind::Codex: {
            // No file for this kind: each server becomes three `-c` options (command, args,
            // startup_timeout_sec=20), in the order bus, driver, tasks.
            std::vector<std::pair<std::string, McpCommand>> servers;
            if (r.bus) servers.emplace_back(kBusServer, bus_command());
            if (r.computer) servers.emplace_back(kDriverServer, *r.computer);
            // The task tools' limit is added first, in whole seconds: 1,620,000 / 1000 gives
            // tool_timeout_sec=1620.
            if (r.tasks) {
                servers.emplace_back(kTasksServer, *r.tasks);
                setup.args.insert(setup.args.end(),
                                  {"-c", "mcp_servers." + std::string(kTasksServer) + ".tool_timeout_sec=" +
                                             std::to_string(kTaskToolsTimeoutMs / 1000)});
            }
            for (const auto& [server, cmd] : servers) {
                const std::string at = "mcp_servers." + server;
                setup.args.insert(setup.args.end(), {"-c", at + ".command=" + escape_quotes(cmd.command),
                                                     "-c", at + ".args=" + codex_list(cmd.args), "-c",
                                                     at + ".startup_timeout_sec=20"});
            }
            break;
        }
        case AgentKind::Opencode: {
            // The file is named through OPENCODE_CONFIG instead of an argument.
            const fs::path file = dir / (r.agent + ".opencode.json");
            PV_TRY(write_settings_file(file, "opencode", empty_root("mcp"), "mcp", put_mcp_local_entry, r));
            setup.env.emplace_back("OPENCODE_CONFIG", text_of(file));
            break;
        }
        case AgentKind::Gemini:
        case AgentKind::Qwen: {
            const bool gemini = r.kind == AgentKind::Gemini;
            const std::string word = gemini ? "gemini-cli" : "qwen-code";
            const char* variable =
                gemini ? "GEMINI_CLI_SYSTEM_SETTINGS_PATH" : "QWEN_CODE_SYSTEM_SETTINGS_PATH";
            // The generated file is merged over the system settings and written back to the same
            // path. The kind's system-settings variable is then set to that file.
            const fs::path file = dir / (r.agent + "." + word + ".json");
            PV_TRY(write_settings_file(file, word, empty_root("mcpServers"), "mcpServers",
                                       put_mcp_command_entry, r));
            const std::string system_path = system_settings_path(
                places.env, variable,
                gemini ? "/etc/gemini-cli/settings.json" : "/etc/qwen-code/settings.json");
            // A system settings file that can't be read, because it is absent or too large, counts
            // as none, and the merge starts from an empty object.
            std::optional<std::string> system;
            if (auto text = pv::read_whole_file(system_path, kMaxConfigFileBytes); text.ok())
                system = std::move(*text);
            const std::string generated = PV_TRY(pv::read_whole_file(file, kMaxConfigFileBytes));
            const std::string merged = PV_TRY(merge_system_settings(system, generated));
            PV_TRY(pv::write_file_atomic(file, merged, pv::FileMode::private_file));
            setup.env.emplace_back(variable, text_of(file));
            break;
        }
        case AgentKind::Goose: {
            // No file and no task tools for this kind. Each of bus and driver becomes one
            // --with-extension option holding its whole command, shell-quoted and joined by
            // spaces, e.g. '/bin/drv' '--x'.
            setup.args = {"session"};
            std::vector<McpCommand> servers;
            if (r.bus) servers.push_back(bus_command());
            if (r.computer) servers.push_back(*r.computer);
            for (const McpCommand& cmd : servers) {
                std::vector<std::string> words{cmd.command};
                words.insert(words.end(), cmd.args.begin(), cmd.args.end());
                std::string joined;
                for (const std::string& q : shell_quote_args(words))
                    joined += (joined.empty() ? "" : " ") + q;
                setup.args.insert(setup.args.end(), {"--with-extension", joined});
            }
            break;
        }
        case AgentKind::Copilot: {
            const fs::path file = dir / (r.agent + ".copilot.json");
            PV_TRY(write_settings_file(file, "copilot-cli", empty_root("mcpServers"), "mcpServers",
                                       put_mcp_local_tools_entry, r));
            // The file is passed with a leading @, as "@/path/file".
            setup.args = {"--additional-mcp-config", "@" + text_of(file)};
            break;
        }
        case AgentKind::Vesmark: {
            // This kind gets no bus entry. With the bus, the bus program's `agent run` is put in
            // front of the command, and `--` ends its own options. The task tools go in a file
            // built here, without the bus program.
            if (r.bus)
                setup.wrapper = {text_of(*bus_program),
                                 "agent",
                                 "run",
                                 "--scope",
                                 std::string(kScope),
                                 "--id",
                                 r.agent,
                                 "--name",
                                 r.name,
                                 "--"};
            if (r.tasks) {
                const fs::path file = dir / (r.agent + ".vesmark.json");
                pv::json::Sorted root = empty_root("mcpServers");
                root["mcpServers"][kTasksServer] = {{"command", r.tasks->command},
                                                    {"args", text_list(r.tasks->args)},
                                                    {"lifecycle", "eager"},
                                                    {"directTools", true},
                                                    {"requestTimeoutMs", kTaskToolsTimeoutMs}};
                PV_TRY(pv::write_file_atomic(file, pv::json::pretty(root), pv::FileMode::private_file));
                setup.args = {"--mcp-config", text_of(file)};
            }
            break;
        }
        // Any other kind fails here, possibly after the bus folder was already made.
        default: return pv::Error("Vesmark Bus isn't set up for this agent yet");
    }
    // The flags tell what survived the per-kind filtering, not what was requested.
    setup.bus = r.bus;
    setup.computer = r.computer.has_value();
    setup.tasks = r.tasks.has_value();
    return setup;
}

}  // namespace bus
