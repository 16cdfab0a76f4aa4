#include "procs/classify.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "procs/kind_from_name.h"
#include "procs/program_stem.h"

namespace procs {

namespace {

using model::AgentKind;
using Words = std::span<const std::string_view>;

// Programs that run an agent given as a script (prefixes of the program name).
constexpr std::string_view kScriptHosts[] = {"node", "bun", "deno", "python", "uv"};

// Agent packages under a node_modules folder, first match wins.
struct Package {
    std::string_view path_part;  // after "/node_modules/"; "@*" stands for any one npm scope
    std::string_view kind_word;
};
constexpr Package kPackages[] = {
    {"@anthropic-ai/claude-code", "claude"},
    {"@openai/codex", "codex"},
    {"@google/gemini-cli", "gemini"},
    {"@qwen-code/qwen-code", "qwen"},
    {"@github/copilot", "copilot"},
    {"@sourcegraph/amp", "amp"},
    {"@*/pi-coding-agent", "pi"},
    {"opencode-ai", "opencode"},
};
constexpr std::string_view kNodeModules = "/node_modules/";
constexpr std::string_view kAnyScope = "@*";

// Where the Claude Code installer keeps its versioned executables.
constexpr std::string_view kClaudeVersions = "/.local/share/claude/versions/";

// Runs that are no interactive session: the first argument (subcommands) or
// any argument (flags).
constexpr std::string_view kClaudeSubcommands[] = {"daemon", "mcp"};
constexpr std::string_view kClaudeFlags[] = {"--bg-pty-host", "--bg-spare", "--chrome-native-host", "-p",
                                             "--print"};
constexpr std::string_view kCodexSubcommands[] = {"exec",       "e",     "mcp",    "mcp-server",
                                                  "app-server", "login", "logout", "proto"};
constexpr std::string_view kOpencodeSubcommands[] = {"serve", "run", "mcp"};
constexpr std::string_view kOtherSubcommands[] = {"mcp", "serve", "exec", "run", "login"};
constexpr std::string_view kOtherFlags[] = {"-p", "--print", "--prompt"};

// The flags that carry a Claude Code session id.
constexpr std::string_view kSessionFlags[] = {"-r", "--resume", "--session-id"};
constexpr std::size_t kMinSessionId = 16;  // bytes

bool is_script_host(std::string_view program) {
    return std::any_of(std::begin(kScriptHosts), std::end(kScriptHosts),
                       [&](std::string_view host) { return program.starts_with(host); });
}

bool contains(Words words, std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

// The script argument with backslashes as slashes and ASCII letters lowered.
std::string normalized(std::string_view script) {
    std::string out(script);
    for (char& c : out) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Whether `script` (normalized) holds "/node_modules/<path_part>/".
bool holds_package(std::string_view script, std::string_view path_part) {
    bool any_scope = path_part.starts_with(kAnyScope);
    std::string_view after_scope = any_scope ? path_part.substr(kAnyScope.size()) : path_part;
    for (std::size_t at = script.find(kNodeModules); at != std::string_view::npos;
         at = script.find(kNodeModules, at + 1)) {
        std::string_view rest = script.substr(at + kNodeModules.size());
        if (any_scope) {
            if (!rest.starts_with('@')) continue;
            std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos || slash == 1) continue;
            rest = rest.substr(slash);
        }
        if (rest.starts_with(after_scope) && rest.substr(after_scope.size()).starts_with('/')) return true;
    }
    return false;
}

std::string_view package_kind_word(std::string_view script) {
    std::string lowered = normalized(script);
    for (const Package& p : kPackages)
        if (holds_package(lowered, p.path_part)) return p.kind_word;
    return program_stem(script);
}

// True when the arguments after the program (or the script) make the run no session.
bool excluded(AgentKind kind, std::span<const std::string> args) {
    Words subcommands = kOtherSubcommands;
    Words flags = kOtherFlags;
    switch (kind) {
        case AgentKind::Claude:
            subcommands = kClaudeSubcommands;
            flags = kClaudeFlags;
            break;
        case AgentKind::Codex:
            subcommands = kCodexSubcommands;
            flags = {};
            break;
        case AgentKind::Opencode:
            subcommands = kOpencodeSubcommands;
            flags = {};
            break;
        default: break;
    }
    if (!args.empty() && contains(subcommands, args.front())) return true;
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return contains(flags, a); });
}

}  // namespace

bool valid_session_id(std::string_view s) {
    if (s.size() < kMinSessionId) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

std::optional<AgentKind> classify_command_line(const ProcEntry& entry) {
    const std::vector<std::string>& cmd = entry.cmd;
    std::string_view program = cmd.empty() ? std::string_view(entry.name) : program_stem(cmd.front());

    std::optional<AgentKind> kind;
    std::span<const std::string> args;
    if (is_script_host(program)) {
        if (cmd.size() < 2) return std::nullopt;
        kind = kind_from_name(package_kind_word(cmd[1]));
        args = std::span(cmd).subspan(2);
    } else {
        kind = kind_from_name(program);
        // A program of its own named "copilot" is never a session: the Copilot
        // agent counts only when a script host runs its package.
        if (kind == AgentKind::Copilot) return std::nullopt;
        if (!cmd.empty()) args = std::span(cmd).subspan(1);
    }
    if (!kind) {
        // Claude Code's own installer runs it from a file named after its version.
        if (!entry.exe || entry.exe->native().find(kClaudeVersions) == std::string::npos) return std::nullopt;
        kind = AgentKind::Claude;
    }
    if (excluded(*kind, args)) return std::nullopt;
    return kind;
}

std::optional<std::string> claude_session_id(const std::vector<std::string>& cmd) {
    if (cmd.size() < 2) return std::nullopt;
    for (std::size_t i = 1; i < cmd.size(); ++i) {
        if (!contains(kSessionFlags, cmd[i])) continue;
        if (i + 1 == cmd.size() || !valid_session_id(cmd[i + 1])) return std::nullopt;
        return cmd[i + 1];
    }
    return std::nullopt;
}

}  // namespace procs
