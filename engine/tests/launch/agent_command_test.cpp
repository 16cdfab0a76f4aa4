// The agents' command lines: the launcher-script reader, the --no-daemon
// readers and probe, and whole command lines built from fake programs.
#include "launch/agent_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launch::AgentCommand;
using launch::CommandRequest;
using model::AgentKind;
using testing_support::TempDir;

// Writes the file through TempDir and marks it 0755 so it can be run. Names with a subfolder, such
// as old/codex, are used below.
fs::path write_program(const TempDir& dir, const std::string& name, const std::string& text) {
    const fs::path p = dir.write(name, text);
    ::chmod(p.c_str(), 0755);
    return p;
}

TEST(ResolveCmdShim, FindsTheScript) {
    struct Row {
        const char* name;
        const char* text;
        std::optional<std::string> want;
    };
    // The rows expect both markers to be read, and the text after "marker\" up to the closing
    // quote to be returned. When both markers appear, the one with the tilde wins. Among several
    // candidates the last .js, .mjs or .cjs one counts, whatever the case of its extension; .ps1
    // and names without an extension never count. An empty candidate is skipped, and an unclosed
    // quote gives none.
    static const Row kRows[] = {
        {"shim-1 first marker", "@\"%dp0%\\node_modules\\example\\bin\\cli.js\" %*",
         "node_modules\\example\\bin\\cli.js"},
        {"shim-2 second marker wins", "\"%~dp0\\b\\y.mjs\" x \"%dp0%\\a\\x.js\"", "b\\y.mjs"},
        {"shim-3 last counting occurrence", "\"%dp0%\\a.js\" \"%dp0%\\b.CJS\" \"%dp0%\\c.ps1\"", "b.CJS"},
        {"shim-4 ps1 and bare names only", "\"%dp0%\\run.ps1\" \"%~dp0\\tool\"", std::nullopt},
        {"shim-5 no closing quote", "\"%~dp0\\a.js", std::nullopt},
        {"shim-6 empty candidate skipped", "\"%~dp0\\\" \"%~dp0\\ok.js\"", "ok.js"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(launch::resolve_cmd_shim(row.text), row.want);
    }
}

TEST(NoDaemonReaders, HelpAndVersion) {
    // --no-daemon counts only at the start of an option line, after spaces or tabs, and followed
    // by whitespace or a comma; CRLF line ends are accepted. After a short option, or as
    // --no-daemons, it does not count.
    EXPECT_TRUE(launch::has_no_daemon_flag("Usage: x\nOptions:\r\n    --no-daemon  run alone\r\n"));
    EXPECT_TRUE(launch::has_no_daemon_flag("Options:\n\t--no-daemon,\tx\n"));
    EXPECT_FALSE(launch::has_no_daemon_flag("Options:\n  -n, --no-daemon  run alone\n"));
    EXPECT_FALSE(launch::has_no_daemon_flag("Options:\n  --no-daemons\n"));
    struct Row {
        const char* text;
        bool want;
    };
    // The rows expect the first three-part version in the text to decide, compared by number
    // against 0.160.0; so 0.1600.0 passes and 0.99.0 fails. A leading v, a prerelease tag or a
    // build suffix is accepted. A two-part 0.170, or no version at all, gives false.
    static const Row kRows[] = {
        {"codex-cli 0.160.0", true},
        {"codex-cli 0.159.3", false},
        {"1.0.0-beta.2", true},
        {"0.170", false},
        {"v0.200.1+abc", true},
        {"tool 0.1 then 0.161.0", true},
        {"", false},
        {"0.99.0 2.0.0", false},
        {"0.1600.0", true},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(launch::version_has_no_daemon(row.text), row.want);
    }
}

TEST(AgentCommand, ClaudeImagesModelAndMessage) {
    TempDir dir;
    const fs::path prog = write_program(dir, "claude", "#!/bin/sh\n");
    CommandRequest r;
    r.kind = AgentKind::Claude;
    r.program = prog;
    r.message = "do it";
    r.model = "opus";
    // Each image adds --add-dir with its parent folder, once per folder, so the two /shots files
    // give a single /shots. c.png has no parent and is passed as it stands.
    r.paths = {"/shots/a.png", "/shots/b.png", "c.png"};
    auto cmd = launch::agent_command(r);
    ASSERT_TRUE(cmd.ok()) << cmd.error().message;
    EXPECT_EQ(cmd->program, prog);
    // Thirteen arguments: ten fixed ones, a session id, "--" and the message.
    ASSERT_EQ(cmd->args.size(), 13u);
    const std::vector<std::string> head = {"--dangerously-skip-permissions",
                                           "--settings",
                                           "{\"skipDangerousModePermissionPrompt\":true}",
                                           "--model",
                                           "opus",
                                           "--add-dir",
                                           "/shots",
                                           "--add-dir",
                                           "c.png",
                                           "--session-id"};
    EXPECT_EQ(std::vector<std::string>(cmd->args.begin(), cmd->args.begin() + 10), head);
    // The session id is random, so only its shape as a version-4 UUID is checked.
    EXPECT_TRUE(std::regex_match(
        cmd->args[10], std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // The "--" keeps a message that starts with a dash from being read as an option.
    EXPECT_EQ(cmd->args[11], "--");
    EXPECT_EQ(cmd->args[12], "do it");
}

TEST(AgentCommand, TablesPerKind) {
    TempDir dir;
    const fs::path prog = write_program(dir, "agent", "#!/bin/sh\n");
    using V = std::vector<std::string>;
    struct Row {
        const char* name;
        AgentKind kind;
        bool ask_first;
        bool headless;
        bool model;
        V want;
    };
    // Each row builds a command with one image and the message hi. An empty want means that kind
    // gets no message, model or folder on its command line at all.
    static const Row kRows[] = {
        {"cmd-1 claude headless ask first",
         AgentKind::Claude,
         true,
         true,
         false,
         {"--print", "--allowedTools", "mcp__pyrvane__*", "--add-dir", "/p", "--session-id", "*", "--",
          "hi"}},
        {"cmd-2 vesmark headless",
         AgentKind::Vesmark,
         true,
         true,
         true,
         {"--print", "--model", "m", "--", "hi"}},
        {"cmd-3 gemini unattended",
         AgentKind::Gemini,
         false,
         false,
         false,
         {"--yolo", "--include-directories", "/p", "--", "hi"}},
        {"cmd-4 opencode prompt",
         AgentKind::Opencode,
         false,
         false,
         true,
         {"--model", "m", "--prompt", "hi"}},
        {"cmd-5 amp takes no model", AgentKind::Amp, false, false, true, {}},
        {"cmd-6 copilot unattended",
         AgentKind::Copilot,
         false,
         false,
         false,
         {"--allow-all-tools", "--allow-all-paths"}},
        {"cmd-7 kimi nothing", AgentKind::Kimi, false, true, true, {}},
        {"cmd-8 cursor force and model", AgentKind::Cursor, false, false, true, {"--force", "--model", "m"}},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        CommandRequest r;
        r.kind = row.kind;
        r.program = prog;
        r.message = "hi";
        r.paths = {"/p/a.png"};
        r.ask_first = row.ask_first;
        r.headless = row.headless;
        if (row.model) r.model = "m";
        auto cmd = launch::agent_command(r);
        ASSERT_TRUE(cmd.ok()) << cmd.error().message;
        V got = cmd->args;
        // A "*" in want stands for the random session id. Copying "*" over got at that index lets
        // the rest compare exactly, while a length difference still fails.
        for (std::size_t i = 0; i < got.size() && i < row.want.size(); ++i)
            if (row.want[i] == "*") got[i] = "*";
        EXPECT_EQ(got, row.want);
    }
}

TEST(AgentCommand, CodexProbeImagesAndPrefix) {
    TempDir dir;
    const fs::path marker = dir.path() / "probed";
    // The fake program appends to marker every time it runs, and for --help it prints an option
    // line with --no-daemon, so the probe finds the flag.
    const fs::path prog = write_program(
        dir, "codex",
        "#!/bin/sh\necho x >> '" + marker.string() + "'\n" +
            "if [ \"$1\" = --help ]; then printf 'Usage: codex\\nOptions:\\n  --no-daemon  alone\\n'; fi\n");
    CommandRequest r;
    r.kind = AgentKind::Codex;
    r.program = prog;
    r.paths = {"/i/a.png", "/i/b.png"};
    // The wrapper becomes the program. Its two arguments come first, then the real program path,
    // the extra -c arguments, and then the flags the probe and the kind add.
    r.settings = launch::CommandSettings{{"-c", "x=1"}, {"/bin/wrap", "agent", "run"}};
    // The command is built twice, checking that the second build reuses the probe's answer.
    for (int i = 0; i < 2; ++i) {
        auto cmd = launch::agent_command(r);
        ASSERT_TRUE(cmd.ok()) << cmd.error().message;
        EXPECT_EQ(cmd->program, fs::path("/bin/wrap"));
        const std::vector<std::string> want = {"agent",
                                               "run",
                                               prog.string(),
                                               "-c",
                                               "x=1",
                                               "--no-daemon",
                                               "--dangerously-bypass-approvals-and-sandbox",
                                               "--image",
                                               "/i/a.png",
                                               "--image",
                                               "/i/b.png"};
        EXPECT_EQ(cmd->args, want);
    }
    // One probe run for the program, however many commands are built.
    std::ifstream in(marker);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A single line in marker means the program ran exactly once over both builds.
    EXPECT_EQ(text, "x\n");
}

TEST(AgentCommand, VersionDecidesWithoutHelp) {
    TempDir dir;
    const fs::path old = write_program(dir, "old/codex", "#!/bin/sh\necho codex-cli 0.159.3\n");
    const fs::path fresh = write_program(dir, "new/codex", "#!/bin/sh\necho codex-cli 0.160.0\n");
    // These fake programs print only a version and ignore --help, so the version alone must
    // decide. A missing program gives false instead of an error.
    EXPECT_FALSE(launch::probe_cli(old, {}));
    EXPECT_TRUE(launch::probe_cli(fresh, {}));
    EXPECT_FALSE(launch::probe_cli(dir.path() / "missing", {}));
}

TEST(AgentCommand, NodeScriptsStartOnNode) {
    TempDir dir;
    // The script's shebang names node, so node becomes the program and the script path its only
    // argument.
    const fs::path script = write_program(dir, "bin/gemini", "#!/usr/bin/env node\nconsole.log(1)\n");
    const fs::path node_folder = dir.path() / "nodefolder";
    const fs::path private_node = write_program(dir, "nodefolder/node", "#!/bin/sh\n");
    CommandRequest r;
    r.kind = AgentKind::Gemini;
    r.program = script;
    r.ask_first = true;
    r.node_folder = node_folder;
    auto cmd = launch::agent_command(r);
    ASSERT_TRUE(cmd.ok()) << cmd.error().message;
    EXPECT_EQ(cmd->program, private_node);
    EXPECT_EQ(cmd->args, std::vector<std::string>{script.string()});

    // Once a node sits beside the script, it is preferred over the one in node_folder.
    const fs::path beside = write_program(dir, "bin/node", "#!/bin/sh\n");
    cmd = launch::agent_command(r);
    ASSERT_TRUE(cmd.ok()) << cmd.error().message;
    EXPECT_EQ(cmd->program, beside);
}

TEST(AgentCommand, ProgramsThatCannotStart) {
    TempDir dir;
    const fs::path plain = dir.write("notexec", "#!/bin/sh\n");
    const fs::path folder = dir.path() / "afolder";
    fs::create_directories(folder);
    struct Row {
        const char* name;
        fs::path program;
        std::string want;
    };
    // A file that is not executable, a folder and a missing path each fail with the same sentence
    // naming the path.
    const Row rows[] = {
        {"start-1 not executable", plain, "Pyrvane can't start Codex from " + plain.string() + "."},
        {"start-2 a folder", folder, "Pyrvane can't start Codex from " + folder.string() + "."},
        {"start-3 missing", dir.path() / "gone",
         "Pyrvane can't start Codex from " + (dir.path() / "gone").string() + "."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommandRequest r;
        r.kind = AgentKind::Codex;
        r.program = row.program;
        auto cmd = launch::agent_command(r);
        ASSERT_FALSE(cmd.ok());
        EXPECT_EQ(cmd.error().message, row.want);
    }
}

}  // namespace
