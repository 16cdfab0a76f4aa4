/*
 * Table tests for turning a process entry into an agent kind, or into none, and for reading a
 * session id from resume flags. classify_command_line looks at the program stem, the script or
 * package a host such as node or python runs, and, as a last resort, a versioned executable path.
 * It refuses one-shot and server modes. claude_session_id takes the value after the first
 * resume-style flag and checks its form.
 */
#include "procs/classify.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using model::AgentKind;

namespace {

// The pid is fixed. The name and executable path default to empty and none, so most rows are
// classified from the command line alone.
procs::ProcEntry entry(std::vector<std::string> cmd, std::string name = "",
                       std::optional<std::filesystem::path> exe = std::nullopt) {
    procs::ProcEntry e;
    e.pid = 4321;
    e.cmd = std::move(cmd);
    e.name = std::move(name);
    e.exe = std::move(exe);
    return e;
}

// A 36-byte dashed hex id that passes the session id checks.
constexpr const char* kId = "0123abcd-0123-abcd-0123-0123456789ab";

}  // namespace

TEST(ClassifyCommandLine, Table) {
    struct Row {
        const char* name;
        procs::ProcEntry e;
        std::optional<AgentKind> want;
    };
    const std::optional<AgentKind> none;
    const std::string gemini_js = "/usr/lib/node_modules/@google/gemini-cli/dist/index.js";
    // Excluded flags match as whole arguments anywhere after the program ("--print=x" does not),
    // and subcommands match only as the first argument. Stems are case-sensitive, and only a
    // lowercase ".exe" is dropped. A script host's first argument must name the agent, either by
    // stem or by a node_modules package segment. Package matching ignores case and separators, and
    // the first package in the path wins.
    const Row rows[] = {
        // Own programs and their excluded arguments.
        {"class-1.1 claude alone", entry({"claude"}), AgentKind::Claude},
        {"class-1.2 claude --resume id", entry({"claude", "--resume", kId}), AgentKind::Claude},
        {"class-1.3 claude -p", entry({"claude", "-p", "hello"}), none},
        {"class-1.4 claude --print", entry({"claude", "--print", "x"}), none},
        {"class-1.5 claude mcp serve", entry({"claude", "mcp", "serve"}), none},
        {"class-1.6 claude daemon", entry({"claude", "daemon"}), none},
        {"class-1.7 --bg-pty-host anywhere", entry({"claude", "--model", "x", "--bg-pty-host"}), none},
        {"class-1.8 --bg-spare", entry({"claude", "--bg-spare"}), none},
        {"class-1.9 --chrome-native-host", entry({"claude", "--chrome-native-host"}), none},
        {"class-1.10 flag at any position", entry({"claude", "chat", "-p"}), none},
        {"class-1.11 subcommand only first", entry({"claude", "chat", "mcp"}), AgentKind::Claude},
        {"class-1.12 --print=x is no flag", entry({"claude", "--print=x"}), AgentKind::Claude},
        {"class-1.13 full path", entry({"/home/u/.local/bin/claude", "--continue"}), AgentKind::Claude},
        {"class-2.1 codex", entry({"codex"}), AgentKind::Codex},
        {"class-2.2 codex resume", entry({"codex", "resume"}), AgentKind::Codex},
        {"class-2.3 codex exec", entry({"codex", "exec", "fix it"}), none},
        {"class-2.4 codex e", entry({"codex", "e", "fix it"}), none},
        {"class-2.5 codex app-server", entry({"codex", "app-server"}), none},
        {"class-2.6 codex login", entry({"codex", "login"}), none},
        {"class-2.7 codex mcp-server", entry({"codex", "mcp-server"}), none},
        {"class-2.8 codex logout", entry({"codex", "logout"}), none},
        {"class-2.9 codex proto", entry({"codex", "proto"}), none},
        {"class-2.10 codex has no excluded flags", entry({"codex", "-p", "x"}), AgentKind::Codex},
        {"class-3.1 opencode run", entry({"opencode", "run", "x"}), none},
        {"class-3.2 opencode serve", entry({"opencode", "serve"}), none},
        {"class-3.3 opencode -p", entry({"opencode", "-p", "x"}), AgentKind::Opencode},
        {"class-4.1 gemini --prompt", entry({"gemini", "--prompt", "x"}), none},
        {"class-4.2 gemini mcp", entry({"gemini", "mcp"}), none},
        {"class-4.3 gemini", entry({"gemini"}), AgentKind::Gemini},
        {"class-4.4 aider login", entry({"aider", "login"}), none},
        {"class-4.5 goose run", entry({"goose", "run"}), none},
        {"class-4.6 cursor-agent -p", entry({"cursor-agent", "-p"}), none},
        {"class-4.7 muse-bin-x64", entry({"/opt/muse/muse-bin-x64"}), AgentKind::Muse},
        // Script hosts and packages.
        {"class-5.1 node gemini package", entry({"node", gemini_js}), AgentKind::Gemini},
        {"class-5.2 windows path, any case",
         entry({"node",
                "C:\\Users\\u\\AppData\\Roaming\\npm\\node_modules\\@Google\\Gemini-CLI\\dist\\index.js"}),
         AgentKind::Gemini},
        {"class-5.3 --prompt after the script", entry({"node", gemini_js, "--prompt", "x"}), none},
        {"class-5.4 node alone", entry({"node"}), none},
        {"class-5.5 node server.js", entry({"node", "server.js"}), none},
        {"class-5.6 node .../codex: the stem names it", entry({"node", "/opt/tools/codex"}),
         AgentKind::Codex},
        {"class-5.7 node .../codex.js: only .exe is dropped", entry({"node", "/opt/tools/codex.js"}), none},
        {"class-5.8 windows-style stem", entry({"node", "C:\\tools\\codex"}), AgentKind::Codex},
        {"class-5.9 copilot package", entry({"node", "/usr/lib/node_modules/@github/copilot/index.js"}),
         AgentKind::Copilot},
        {"class-5.10 copilot as its own program", entry({"copilot"}), none},
        {"class-5.11 python3 aider", entry({"python3", "aider"}), AgentKind::Aider},
        {"class-5.12 python -m aider", entry({"python", "-m", "aider"}), none},
        {"class-5.13 uvx aider", entry({"uvx", "aider"}), AgentKind::Aider},
        {"class-5.14 python3.12 path", entry({"/usr/bin/python3.12", "/home/u/.local/bin/aider"}),
         AgentKind::Aider},
        {"class-5.15 bun claude package",
         entry({"/home/u/.bun/bin/bun",
                "/home/u/.bun/install/global/node_modules/@anthropic-ai/claude-code/cli.js"}),
         AgentKind::Claude},
        {"class-5.16 package then -p",
         entry({"node", "/x/node_modules/@anthropic-ai/claude-code/cli.js", "-p"}), none},
        {"class-5.17 codex package, exec",
         entry({"node", "/usr/local/lib/node_modules/@openai/codex/bin/codex.js", "exec", "x"}), none},
        {"class-5.18 codex package",
         entry({"node", "/usr/local/lib/node_modules/@openai/codex/bin/codex.js"}), AgentKind::Codex},
        {"class-5.19 qwen package", entry({"node", "/n/node_modules/@qwen-code/qwen-code/cli.js"}),
         AgentKind::Qwen},
        {"class-5.20 amp package", entry({"node", "/n/node_modules/@sourcegraph/amp/dist/main.js"}),
         AgentKind::Amp},
        {"class-5.21 pi package under any scope",
         entry({"node", "/n/node_modules/@someone/pi-coding-agent/dist/cli.js"}), AgentKind::Pi},
        {"class-5.22 pi package without a scope",
         entry({"node", "/n/node_modules/pi-coding-agent/dist/cli.js"}), none},
        {"class-5.23 opencode package", entry({"node", "/n/node_modules/opencode-ai/bin/opencode"}),
         AgentKind::Opencode},
        {"class-5.24 package part must end at a slash",
         entry({"node", "/n/node_modules/@openai/codexx/x.js"}), none},
        {"class-5.25 deno", entry({"deno", "run", "/n/claude"}), none},
        {"class-5.26 nodejs", entry({"nodejs", "/opt/codex"}), AgentKind::Codex},
        {"class-5.27 first package wins",
         entry({"node", "/n/node_modules/@openai/codex/node_modules/@anthropic-ai/claude-code/x.js"}),
         AgentKind::Claude},
        // Names and cases.
        {"class-6.1 Claude with a capital", entry({"/opt/Claude"}), none},
        {"class-6.2 Claude.exe", entry({"C:\\Program Files\\Claude.exe"}), none},
        {"class-6.3 claude.exe", entry({"C:\\bin\\claude.exe"}), AgentKind::Claude},
        {"class-6.4 empty command line, name claude.exe", entry({}, "claude.exe"), none},
        {"class-6.5 empty command line, name claude", entry({}, "claude"), AgentKind::Claude},
        {"class-6.6 empty command line, name node", entry({}, "node"), none},
        {"class-6.7 nothing at all", entry({}), none},
        // Claude Code's versioned executables.
        {"class-7.1 versions folder",
         entry({"/home/u/.local/share/claude/versions/2.0.14"}, "2.0.14",
               "/home/u/.local/share/claude/versions/2.0.14"),
         AgentKind::Claude},
        {"class-7.2 versions folder, -p",
         entry({"/home/u/.local/share/claude/versions/2.0.14", "-p", "x"}, "2.0.14",
               "/home/u/.local/share/claude/versions/2.0.14"),
         none},
        {"class-7.3 versions folder under a script host",
         entry({"node", "/opt/x.js"}, "node", "/home/u/.local/share/claude/versions/2.0.14"),
         AgentKind::Claude},
        {"class-7.4 no executable path", entry({"/opt/x/2.0.14"}, "2.0.14"), none},
        {"class-7.5 other folder", entry({"/opt/x/2.0.14"}, "2.0.14", "/opt/claude/versions/2.0.14"), none},
        {"class-7.6 copilot never falls back",
         entry({"copilot"}, "copilot", "/home/u/.local/share/claude/versions/2.0.14"), none},
        {"class-7.7 script host with no script never falls back",
         entry({"node"}, "node", "/home/u/.local/share/claude/versions/2.0.14"), none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row is checked alone, so one failure names its row through the trace.
        EXPECT_EQ(procs::classify_command_line(row.e), row.want);
    }
}

// Argument 0 is never read as a flag, and only the first resume-style flag counts. Its value must
// be at least 16 hex bytes, with dashes allowed, as the rows show. A value joined with '=' is not
// parsed.
TEST(ClaudeSessionId, Table) {
    struct Row {
        const char* name;
        std::vector<std::string> cmd;
        std::optional<std::string> want;
    };
    const Row rows[] = {
        {"sid-1.1 --resume", {"claude", "--resume", kId}, kId},
        {"sid-1.2 -r", {"claude", "-r", kId}, kId},
        {"sid-1.3 --session-id after others", {"claude", "--model", "opus", "--session-id", kId}, kId},
        {"sid-1.4 sixteen hex bytes", {"claude", "-r", "0123456789ABCDEF"}, "0123456789ABCDEF"},
        {"sid-2.1 fifteen bytes", {"claude", "--resume", "0123456789abcde"}, std::nullopt},
        {"sid-2.2 letter after f",
         {"claude", "--resume", "0123abcd-0123-abcd-0123-0123456789ag"},
         std::nullopt},
        {"sid-2.3 -r last", {"claude", "-r"}, std::nullopt},
        {"sid-2.4 first flag decides", {"claude", "-r", "short", "--resume", kId}, std::nullopt},
        {"sid-2.5 value in the same argument", {"claude", std::string("--resume=") + kId}, std::nullopt},
        {"sid-2.6 program alone", {"claude"}, std::nullopt},
        {"sid-2.7 the program is no flag", {"-r", kId}, std::nullopt},
        {"sid-2.8 empty", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty command line, or a flag with nothing after it, yields none.
        EXPECT_EQ(procs::claude_session_id(row.cmd), row.want);
    }
}
