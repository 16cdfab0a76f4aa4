/*
 * Builds the program and argument list that start an agent. resolve_program picks the file from
 * the request or from a search, and when that file's first line runs node, it puts a node program
 * first and makes the script its first argument. agent_command then appends the option groups in a
 * fixed order and at the end wraps the whole command in the settings' command prefix. For Codex
 * sessions with someone at the terminal, cached_probe asks probe_cli whether --no-daemon is
 * accepted, once per found file, and keeps the answer in a process-wide map that any thread may
 * share.
 */
#include "launch/agent_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/random_uuid.h"
#include "common/whole_file.h"
#include "model/kind_names.h"
#include "platform/program_finder.h"
#include "run/run_helper.h"

namespace launch {

using model::AgentKind;
namespace fs = std::filesystem;

namespace {

// The bytes of a script looked at for its first line.
constexpr std::uint64_t kFirstLineBytes = 256;

// The time limits of the two probe runs.
constexpr std::chrono::seconds kHelpLimit{20};
constexpr std::chrono::seconds kVersionLimit{10};

std::string text_of(std::string_view s) { return std::string(s); }

// True only for a regular file this process may execute; a missing path, a folder or a file
// without execute permission gives false, which becomes the can't-start error or moves on to the
// next node candidate.
bool is_startable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The first line of a file, at most 256 bytes of it; empty when unreadable.
std::string first_line(const fs::path& p) {
    // Only kFirstLineBytes are read, so a longer shebang is cut off and a binary program costs one
    // small read; a read error counts as not a node script.
    auto start = pv::read_file_start(p, kFirstLineBytes);
    if (!start.ok()) return {};
    std::string line = std::move(start).value();
    if (const auto lf = line.find('\n'); lf != std::string::npos) line.resize(lf);
    return line;
}

std::string base_name(std::string_view word) {
    const auto slash = word.rfind('/');
    return std::string(slash == std::string_view::npos ? word : word.substr(slash + 1));
}

// Whether a script's "#!" line starts it with node, directly or through env.
bool runs_on_node(const std::string& line) {
    // Example: "#!/usr/bin/env -S node --no-warnings" has env as its first word, skips "-S", and
    // answers true on node; "#!/usr/local/bin/node" answers true at once; "#!/bin/sh" answers
    // false.
    if (line.rfind("#!", 0) != 0) return false;
    std::istringstream words(line.substr(2));
    std::string word;
    if (!(words >> word)) return false;
    if (base_name(word) == "node") return true;
    if (base_name(word) != "env") return false;
    // Words starting with '-' are skipped, and the first other word after env decides.
    while (words >> word) {
        if (word.starts_with("-")) continue;
        return base_name(word) == "node";
    }
    return false;
}

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The program to start and the arguments that come before the agent's own.
struct Resolved {
    fs::path program;               // what is started
    std::vector<std::string> lead;  // the script path when node starts it
    fs::path found;                 // the file found or given, the probe's key
};

// Picks the file first: the request's program, else a search by the kind's program name. When that
// file is a node script, node is searched beside the script, then in node_folder, then by name.
// The script's path stays in found either way, so the probe cache is keyed on the installed agent
// file and not on node.
pv::Result<Resolved> resolve_program(const CommandRequest& r) {
    const std::string name = text_of(kind_display_name(r.kind));
    fs::path found;
    if (r.program) {
        found = *r.program;
    } else if (auto p = platform::find_program(kind_program(r.kind))) {
        found = *p;
    } else {
        return pv::Error("Pyrvane can't find " + name +
                         " on this computer. Install it, or pick another agent.");
    }
    if (!is_startable(found))
        return pv::Error("Pyrvane can't start " + name + " from " + found.string() + ".");
    // Not a node script: the found file starts itself, with no lead arguments.
    if (!runs_on_node(first_line(found))) return Resolved{found, {}, found};
    std::optional<fs::path> node;
    const fs::path beside = found.parent_path() / "node";
    if (is_startable(beside)) {
        node = beside;
    } else if (r.node_folder && is_startable(*r.node_folder / "node")) {
        node = *r.node_folder / "node";
    } else {
        node = platform::find_program("node");
    }
    if (!node)
        return pv::Error(
            name +
            " needs Node.js, which isn't installed. Install it from nodejs.org, or pick another agent.");
    return Resolved{*node, {found.string()}, found};
}

// One probe answer per found program.
struct ProbeCell {
    std::once_flag once;  // runs the probe
    bool yes = false;     // its answer, set inside the once
};

// Guards only lookups and inserts in the cache map; the probes run outside it, so a slow probe
// blocks only the callers waiting on the same file.
std::mutex g_probe_mu;
std::map<fs::path, std::shared_ptr<ProbeCell>>& probe_cache() {
    // Allocated once and never destroyed, so the map stays usable from detached threads even while
    // static objects are torn down at exit.
    static auto* cache = new std::map<fs::path, std::shared_ptr<ProbeCell>>();
    return *cache;
}

// Cells are held by shared_ptr, so a caller keeps its cell after releasing the lock; concurrent
// callers for the same found file wait in call_once and all read the one answer.
bool cached_probe(const Resolved& r) {
    std::shared_ptr<ProbeCell> cell;
    {
        std::lock_guard lock(g_probe_mu);
        auto& slot = probe_cache()[r.found];
        if (!slot) slot = std::make_shared<ProbeCell>();
        cell = slot;
    }
    std::call_once(cell->once, [&] { cell->yes = probe_cli(r.program, r.lead); });
    return cell->yes;
}

// Options for runs nobody watches; kinds not listed get none.
std::vector<std::string> headless_args(AgentKind k) {
    switch (k) {
        case AgentKind::Claude: return {"--print", "--allowedTools", "mcp__pyrvane__*"};
        case AgentKind::Codex: return {"exec", "--skip-git-repo-check", "--sandbox", "workspace-write"};
        case AgentKind::Vesmark: return {"--print"};
        default: return {};
    }
}

// Options that keep the agent from asking before it acts; agent_command adds them only when the
// request has no ask_first.
std::vector<std::string> unattended_args(AgentKind k) {
    switch (k) {
        case AgentKind::Claude:
            return {"--dangerously-skip-permissions", "--settings",
                    "{\"skipDangerousModePermissionPrompt\":true}"};
        case AgentKind::Codex: return {"--dangerously-bypass-approvals-and-sandbox"};
        case AgentKind::Gemini:
        case AgentKind::Qwen: return {"--yolo"};
        case AgentKind::Grok: return {"--always-approve"};
        case AgentKind::Cursor: return {"--force"};
        case AgentKind::Copilot: return {"--allow-all-tools", "--allow-all-paths"};
        default: return {};
    }
}

// Kinds that accept --model; for any other kind a requested model is dropped without an error.
bool takes_model(AgentKind k) {
    switch (k) {
        case AgentKind::Claude:
        case AgentKind::Codex:
        case AgentKind::Opencode:
        case AgentKind::Pi:
        case AgentKind::Gemini:
        case AgentKind::Grok:
        case AgentKind::Cursor:
        case AgentKind::Qwen:
        case AgentKind::Aider:
        case AgentKind::Copilot:
        case AgentKind::Muse:
        case AgentKind::Vesmark: return true;
        default: return false;
    }
}

// The folders of the paths, first-seen order, no repeats.
std::vector<std::string> folders_of(const std::vector<fs::path>& paths) {
    // Example: /a/x.png, /a/y.png and /b/z.png give /a and /b; a bare name such as shot.png has no
    // parent and stands for itself.
    std::vector<std::string> out;
    for (const fs::path& p : paths) {
        const std::string f = p.has_parent_path() ? p.parent_path().string() : p.string();
        if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    }
    return out;
}

// A lower-case hyphenated version 4 UUID.
std::string hyphenated_uuid() {
    // Cuts the 32 hex digits into groups of 8-4-4-4-12, giving 36 characters.
    const std::string h = pv::random_uuid_hex();
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
           h.substr(20);
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

// Arguments go in a fixed order: extra_args, --no-daemon, headless, unattended, model, folders or
// images, session and message, and last the prefix wrap. The node script path from resolve_program
// is already first in args, so every option reaches the script and not node.
pv::Result<AgentCommand> agent_command(const CommandRequest& r) {
    Resolved resolved = PV_TRY(resolve_program(r));
    AgentCommand cmd{resolved.program, resolved.lead};
    std::vector<std::string>& a = cmd.args;
    if (r.settings) append(a, r.settings->extra_args);
    // Only interactive Codex runs ask. The probe starts the program itself, so caching its answer
    // keeps later builds from paying that cost again.
    if (r.kind == AgentKind::Codex && !r.headless && cached_probe(resolved)) a.push_back("--no-daemon");
    if (r.headless) append(a, headless_args(r.kind));
    if (!r.ask_first) append(a, unattended_args(r.kind));
    if (r.model && takes_model(r.kind)) append(a, {"--model", *r.model});
    // Claude and Gemini take folders, one option for each distinct parent folder of the paths;
    // Codex takes each image file itself.
    if (r.kind == AgentKind::Claude || r.kind == AgentKind::Gemini) {
        const char* opt = r.kind == AgentKind::Claude ? "--add-dir" : "--include-directories";
        for (const std::string& f : folders_of(r.paths)) append(a, {opt, f});
    } else if (r.kind == AgentKind::Codex) {
        for (const fs::path& p : r.paths) append(a, {"--image", p.string()});
    }
    switch (r.kind) {
        case AgentKind::Claude:
            // A new session id is made on every build. The "--" ends option parsing, so a message
            // that begins with '-' is still read as the message.
            append(a, {"--session-id", hyphenated_uuid()});
            if (r.message) append(a, {"--", *r.message});
            break;
        case AgentKind::Opencode:
            if (r.message) append(a, {"--prompt", *r.message});
            break;
        case AgentKind::Codex:
        case AgentKind::Pi:
        case AgentKind::Gemini:
        case AgentKind::Grok:
        case AgentKind::Muse:
        case AgentKind::Vesmark:
            if (r.message) append(a, {"--", *r.message});
            break;
        default: break;
    }
    if (r.settings && !r.settings->command_prefix.empty()) {
        const auto& prefix = r.settings->command_prefix;
        // Example: prefix [wrap, -x] with program /usr/bin/node and args [cli.js, --print] becomes
        // program wrap with args [-x, /usr/bin/node, cli.js, --print].
        std::vector<std::string> wrapped(prefix.begin() + 1, prefix.end());
        wrapped.push_back(cmd.program.string());
        append(wrapped, a);
        cmd.program = prefix.front();
        a = std::move(wrapped);
    }
    return cmd;
}

std::optional<std::string> resolve_cmd_shim(std::string_view text) {
    // Each marker keeps its last match, and a %~dp0 match, checked second, replaces a %dp0% one.
    // Example: "%~dp0\node_modules\pkg\cli.js" %* gives node_modules\pkg\cli.js; a path whose
    // ending is not .js, .mjs or .cjs (case ignored) is passed over.
    static const std::string_view kMarkers[] = {"\"%dp0%\\", "\"%~dp0\\"};
    std::optional<std::string> kept;
    for (std::string_view marker : kMarkers) {
        std::optional<std::string> last;
        for (std::size_t at = text.find(marker); at != std::string_view::npos;
             at = text.find(marker, at + 1)) {
            const std::size_t start = at + marker.size();
            const std::size_t end = text.find('"', start);
            // With no closing quote or an empty path, the search moves on to the next marker.
            if (end == std::string_view::npos || end == start) continue;
            const std::string cand(text.substr(start, end - start));
            const std::string low = lower_ascii(cand);
            if (low.ends_with(".js") || low.ends_with(".mjs") || low.ends_with(".cjs")) last = cand;
        }
        if (last) kept = last;
    }
    return kept;
}

bool has_no_daemon_flag(std::string_view help) {
    std::size_t pos = 0;
    // Reads line by line; a last line without a line break is still read, and pos then reaches
    // size + 1, which ends the loop.
    while (pos <= help.size()) {
        std::size_t nl = help.find('\n', pos);
        if (nl == std::string_view::npos) nl = help.size();
        std::string_view line = help.substr(pos, nl - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t b = line.find_first_not_of(" \t\r\f\v");
        if (b != std::string_view::npos) {
            line.remove_prefix(b);
            // The token ends at a space, tab or comma, so "  --no-daemon, -n  Run" matches while
            // "--no-daemon-x" does not.
            const std::size_t e = line.find_first_of("\t ,");
            if (line.substr(0, e) == "--no-daemon") return true;
        }
        pos = nl + 1;
    }
    return false;
}

bool version_has_no_daemon(std::string_view text) {
    std::istringstream words{std::string(text)};
    std::string w;
    while (words >> w) {
        // A leading v or V is stripped and everything from the first '-' or '+' dropped, so
        // "v0.160.0-beta" gives the parts 0, 160, 0.
        const std::size_t b = w.find_first_not_of("vV");
        if (b == std::string::npos) continue;
        w = w.substr(b);
        w = w.substr(0, w.find_first_of("-+"));
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (;;) {
            const std::size_t dot = w.find('.', start);
            parts.push_back(w.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        const bool digits = std::all_of(parts.begin(), parts.end(), [](const std::string& p) {
            return !p.empty() && std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
        });
        // A word that is not three all-digit parts is passed over; the first one that is decides,
        // and later words are never read.
        if (parts.size() != 3 || !digits) continue;
        const bool major_zero = parts[0].find_first_not_of('0') == std::string::npos;
        // Minor leading zeros are dropped so length then text order compare it: "0160" becomes
        // "160", true; "99" is false; "1000" is true. A major such as "1" answers true whatever
        // the minor.
        const std::string minor = parts[1].substr(std::min(parts[1].find_first_not_of('0'), parts[1].size()));
        const bool minor_ge_160 = minor.size() > 3 || (minor.size() == 3 && minor >= "160");
        return !major_zero || minor_ge_160;
    }
    return false;
}

bool probe_cli(const fs::path& program, const std::vector<std::string>& leading) {
    // A run that fails or times out reads as empty output.
    auto output = [&](const char* opt, std::chrono::seconds limit) {
        run::Command c;
        c.program = program.string();
        c.args = leading;
        c.args.push_back(opt);
        auto r = run::run_helper(c, limit);
        return r ? r->stdout : std::string();
    };
    const std::string help = output("--help", kHelpLimit);
    // The flag is looked for only in text that looks like help; otherwise the version number
    // decides, and empty version output answers false.
    if (help.find("Usage") != std::string::npos || help.find("Options") != std::string::npos)
        return has_no_daemon_flag(help);
    return version_has_no_daemon(output("--version", kVersionLimit));
}

void spawn_prewarm_once() {
    static std::once_flag once;
    // A default request is an interactive Codex one, so agent_command reaches cached_probe and
    // fills the cache; the command and any error are discarded.
    std::call_once(once, [] {
        std::thread([] {
            CommandRequest request;
            request.kind = AgentKind::Codex;
            (void)agent_command(request);
        }).detach();
    });
}

}  // namespace launch
