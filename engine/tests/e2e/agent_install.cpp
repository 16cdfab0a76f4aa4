/*
 * Installs pinned agent command-line programs with npm into a per-user cache for end-to-end tests,
 * and reports a skip reason instead of a program when anything along the way fails. claude_code
 * and codex go through once, which keeps one result per package for the whole test process behind
 * a mutex. install holds a file lock on the cache while it works, installs into a ".partial"
 * folder and moves it into place only after npm succeeds, then checks that the program answers
 * --version. tmux_program only looks tmux up in this process's environment.
 */
#include "e2e/agent_install.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/exclusive_file_lock.h"
#include "platform/program_path.h"
#include "run/run_helper.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr auto kInstallLimit = std::chrono::seconds(240);  // one npm install
constexpr auto kVersionLimit = std::chrono::seconds(30);   // `<program> --version`

// Copies the environment as NAME=value strings for find_program.
std::vector<std::string> own_env() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

fs::path cache_root() {
    // Only an absolute PYRVANE_AGENT_CACHE is used; otherwise an absolute HOME, else /tmp. For
    // example, HOME=/home/u gives /home/u/.cache/pyrvane-agents.
    if (const char* c = std::getenv("PYRVANE_AGENT_CACHE"); c && *c == '/') return c;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home == '/' ? home : "/tmp") / ".cache" / "pyrvane-agents";
}

// The last lines of a helper's output, for a skip message.
std::string tail(const std::string& text) {
    constexpr std::size_t kKeep = 400;
    // Keeps the last 400 bytes, so a 1000-byte output becomes the ellipsis followed by bytes 600
    // to 999.
    return text.size() > kKeep ? "…" + text.substr(text.size() - kKeep) : text;
}

// Checks that the installed program answers --version.
std::string check_program(const fs::path& program) {
    run::Command cmd;
    cmd.program = program.string();
    cmd.args = {"--version"};
    auto ran = run::run_helper(cmd, kVersionLimit);
    if (!ran.ok()) return program.string() + " --version: " + ran.error().full_text();
    if (ran->status != 0) return program.string() + " --version failed: " + tail(ran->stderr + ran->stdout);
    return "";
}

AgentProgram install(const std::string& package, const std::string& version, const std::string& folder,
                     const std::string& bin) {
    AgentProgram out;
    const fs::path root = cache_root();
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
        out.skip_reason = "cannot create the agent cache " + root.string() + ": " + ec.message();
        return out;
    }
    // The lock is held until install returns, so a second process waiting here finds the finished
    // folder and skips npm.
    auto lock = platform::ExclusiveFileLock::acquire(root / ".lock");
    if (!lock.ok()) {
        out.skip_reason = lock.error().full_text();
        return out;
    }
    const fs::path dir = root / (folder + "-" + version);
    const fs::path program = dir / "node_modules" / ".bin" / bin;
    // A cached program skips npm but is still checked below; a folder without the program is
    // installed again.
    if (!fs::exists(program)) {
        std::string npm;
        if (platform::find_program("npm", own_env(), npm) != 0) {
            out.skip_reason = "npm is not installed, so " + package + " cannot be installed";
            return out;
        }
        const fs::path partial = root / (folder + "-" + version + ".partial");
        // Clears what an interrupted earlier run left behind.
        fs::remove_all(partial, ec);
        run::Command cmd;
        cmd.program = npm;
        cmd.args = {"install",    "--prefix",  partial.string(),   "--no-save",
                    "--no-audit", "--no-fund", "--loglevel=error", package + "@" + version};
        auto ran = run::run_helper(cmd, kInstallLimit);
        if (!ran.ok() || ran->status != 0) {
            out.skip_reason = "installing " + package + "@" + version + " failed: " +
                              (ran.ok() ? tail(ran->stderr + ran->stdout) : ran.error().full_text());
            fs::remove_all(partial, ec);
            return out;
        }
        // Removes the old folder first, since the rename cannot replace a directory that still has
        // files in it.
        fs::remove_all(dir, ec);
        fs::rename(partial, dir, ec);
        if (ec) {
            out.skip_reason = "cannot move the install of " + package + " into place: " + ec.message();
            return out;
        }
    }
    if (std::string bad = check_program(program); !bad.empty()) {
        out.skip_reason = bad;
        return out;
    }
    out.program = program;
    return out;
}

// Each package is looked at once per test process.
AgentProgram once(const std::string& package, const std::string& version, const std::string& folder,
                  const std::string& bin) {
    static std::mutex mu;
    static std::map<std::string, AgentProgram> done;
    std::lock_guard guard(mu);
    auto it = done.find(package);
    // Keyed by package only, and a failure is stored too, so a skip is not retried within the
    // process.
    if (it == done.end()) it = done.emplace(package, install(package, version, folder, bin)).first;
    return it->second;
}

}  // namespace

AgentProgram claude_code() {
    return once("@anthropic-ai/claude-code", kClaudeCodeVersion, "claude-code", "claude");
}

AgentProgram codex() { return once("@openai/codex", kCodexVersion, "codex", "codex"); }

// On failure, sets why and returns an empty string; on success, why is left as it was.
std::string tmux_program(std::string& why) {
    std::string path;
    if (platform::find_program("tmux", own_env(), path) != 0) {
        why = "tmux is not installed";
        return "";
    }
    return path;
}

}  // namespace e2e
