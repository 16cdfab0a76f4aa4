/*
 * Sets up an isolated scene for running real agent programs: a temporary home, a local data
 * folder, a private runtime folder and a project folder. It also writes a pre-accepted agent
 * config and sets environment variables that point the agents at the fake model. Scene saves each
 * variable's old value as it changes it and restores the values in reverse order when destroyed.
 * Tmux drives one program in a detached session named e2e on a private socket, offering screen
 * capture, key sending and the pane's process id. wait_until polls a condition every 100 ms until
 * a deadline.
 */
#include "e2e/scene.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "e2e/agent_install.h"
#include "run/run_helper.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Creates the parent folders, then truncates and writes the file; write errors are not reported.
void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

Scene::Scene(const std::string& model_url) : model_url_(model_url) {
    fs::create_directories(home());
    fs::create_directories(local());
    fs::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
    // The project path is made canonical so the key written into the config is the fully resolved
    // path, even when the temporary folder sits behind a symlink.
    fs::create_directories(root_.path() / "work" / "project");
    project_ = fs::canonical(root_.path() / "work" / "project");

    // Claude Code: onboarding done, this folder trusted, the key approved
    // (by its last 20 characters).
    const std::string key = kApiKey;
    nlohmann::json claude = {
        {"hasCompletedOnboarding", true},
        {"lastOnboardingVersion", kClaudeCodeVersion},
        {"numStartups", 5},
        {"theme", "dark"},
        {"autoUpdates", false},
        {"hasSeenTasksHint", true},
        {"customApiKeyResponses",
         {{"approved", {key.substr(key.size() - 20)}}, {"rejected", nlohmann::json::array()}}},
        {"projects",
         {{project_.string(),
           {{"hasTrustDialogAccepted", true},
            {"hasCompletedProjectOnboarding", true},
            {"allowedTools", nlohmann::json::array()}}}}}};
    // Written with two-space indentation into the scene's home folder, which HOME is pointed at
    // just below.
    write_text(home() / ".claude.json", claude.dump(2));

    set("HOME", home().string());
    set("USERPROFILE", std::nullopt);
    set("LOCALAPPDATA", local().string());
    set("APPDATA", std::nullopt);
    set("XDG_CONFIG_HOME", std::nullopt);
    set("XDG_DATA_HOME", std::nullopt);
    set("XDG_STATE_HOME", std::nullopt);
    set("XDG_CACHE_HOME", std::nullopt);
    set("XDG_RUNTIME_DIR", runtime().string());
    set("CLAUDE_CONFIG_DIR", std::nullopt);
    set("CODEX_HOME", std::nullopt);
    set("TMUX", std::nullopt);
    set("TMUX_PANE", std::nullopt);
    set("TERM", "xterm-256color");
    set("LANG", "C.UTF-8");
    set("ANTHROPIC_BASE_URL", model_url);
    set("ANTHROPIC_API_KEY", key);
    set("DISABLE_TELEMETRY", "1");
    set("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
    set("DISABLE_AUTOUPDATER", "1");
    set("DISABLE_ERROR_REPORTING", "1");
    set("OPENAI_API_KEY", "sk-e2e-test");
}

// Restores in reverse order of set(). If a name was set twice, the last restore puts back the
// value from before the first change, and a variable that was absent is unset again.
Scene::~Scene() {
    for (auto it = old_.rbegin(); it != old_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

// Saves the current value, or its absence, before every change, even for a name already saved. A
// nullopt value unsets the variable.
void Scene::set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    old_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// Puts dir in front of the current PATH, with /usr/bin:/bin used when PATH is unset. It goes
// through set() so the destructor puts the old PATH back.
void Scene::prepend_path(const fs::path& dir) {
    const char* path = std::getenv("PATH");
    set("PATH", dir.string() + ":" + (path ? path : "/usr/bin:/bin"));
}

// Names a provider at the fake model's /v1 base that reads its key from OPENAI_API_KEY and speaks
// the responses wire format. Retries are set to 0, so a failed request is not repeated. The
// project folder is marked trusted.
void Scene::write_codex_config() const {
    std::string toml =
        "model = \"e2e-model\"\n"
        "model_provider = \"e2e\"\n"
        "approval_policy = \"on-request\"\n"
        "sandbox_mode = \"workspace-write\"\n"
        "\n"
        "[model_providers.e2e]\n"
        "name = \"E2E fake model\"\n"
        "base_url = \"" +
        model_url_ +
        "/v1\"\n"
        "env_key = \"OPENAI_API_KEY\"\n"
        "wire_api = \"responses\"\n"
        "request_max_retries = 0\n"
        "stream_max_retries = 0\n"
        "\n"
        "[projects.\"" +
        project_.string() + "\"]\ntrust_level = \"trusted\"\n";
    write_text(home() / ".codex" / "config.toml", toml);
}

Tmux::Tmux(std::string program, const fs::path& socket)
    : program_(std::move(program)), socket_(socket.string()) {}

// Kills the server only once start() has run; the result of the call is ignored.
Tmux::~Tmux() {
    if (started_) (void)run({"kill-server"});
}

// Every call uses the scene's own socket and an empty config (-f /dev/null), so a user's own tmux
// server and settings are not involved. Each call is limited to 10 seconds. It returns stdout on
// exit 0, stderr on a non-zero exit, and the runner's error text when the command could not run.
// ok is true only on exit 0.
std::string Tmux::run(const std::vector<std::string>& args, bool* ok) const {
    run::Command cmd;
    cmd.program = program_;
    cmd.args = {"-S", socket_, "-f", "/dev/null"};
    cmd.args.insert(cmd.args.end(), args.begin(), args.end());
    auto out = run::run_helper(cmd, 10s);
    if (ok) *ok = out.ok() && out->status == 0;
    if (!out.ok()) return out.error().full_text();
    return out->status == 0 ? out->stdout : out->stderr;
}

// The session is 200 by 50 cells and starts in cwd. started_ is set even when the command fails,
// so the destructor still sends kill-server. An empty return means success.
std::string Tmux::start(const std::vector<std::string>& argv, const fs::path& cwd) {
    std::vector<std::string> args = {"new-session", "-d", "-s", "e2e", "-x",
                                     "200",         "-y", "50", "-c",  cwd.string()};
    args.insert(args.end(), argv.begin(), argv.end());
    bool ok = false;
    std::string out = run(args, &ok);
    started_ = true;
    return ok ? "" : "tmux new-session failed: " + out;
}

// Captures the visible pane as plain text; a failed capture reads as an empty screen.
std::string Tmux::screen() const {
    bool ok = false;
    std::string out = run({"capture-pane", "-p", "-t", "e2e"}, &ok);
    return ok ? out : "";
}

bool Tmux::wait_screen(const std::function<bool(const std::string&)>& want,
                       std::chrono::milliseconds limit) const {
    // Captures the screen again on each poll, every 100 ms, until want accepts it or the limit
    // passes.
    return wait_until([&] { return want(screen()); }, limit);
}

// Each key is a separate tmux argument, so key names such as Enter are read by tmux.
bool Tmux::send_keys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args = {"send-keys", "-t", "e2e"};
    args.insert(args.end(), keys.begin(), keys.end());
    bool ok = false;
    (void)run(args, &ok);
    return ok;
}

// Returns 0 when the query fails; atoi stops at the trailing newline.
int Tmux::pane_pid() const {
    bool ok = false;
    std::string out = run({"display-message", "-p", "-t", "e2e", "#{pane_pid}"}, &ok);
    return ok ? std::atoi(out.c_str()) : 0;
}

// The condition is checked before the clock, so a zero limit still gets one check. The final check
// can come up to 100 ms after the deadline.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(100ms);
    }
}

// A plain substring test; an empty part always matches.
bool screen_has(const std::string& screen, const std::string& part) {
    return screen.find(part) != std::string::npos;
}

}  // namespace e2e
