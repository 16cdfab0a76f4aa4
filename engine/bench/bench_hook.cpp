// The two costs of hook events. An agent waits for each `hook claude` process
// it starts, so one run of the real program from start to exit counts (a
// permission request, the heaviest rule); the bare start of the same program
// (`--version`) is measured beside it. The session scanner lists the events
// folder every 1.5 s, so event_files over 1,000 event files counts too.
// Everything lives in a fresh folder under /tmp, removed at the end.
//
// Usage: bench_hook [path of pyrvane-engine]; by default the one built beside
// this program.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "hooks/event_files.h"
#include "hooks/event_store.h"
#include "platform/support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kProcessRuns = 200;
constexpr int kListRuns = 200;
constexpr int kFiles = 1000;

const char* kRequest =
    R"({"session_id":"bench-1","hook_event_name":"PermissionRequest","cwd":"/home/u/shop",)"
    R"("transcript_path":"/home/u/.claude/projects/shop/bench-1.jsonl","tool_name":"Bash",)"
    R"("tool_input":{"command":"npm test\nnpm run lint","description":"Run the tests"},)"
    R"("permission_suggestions":[{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"npm test:*"}]}]})";

// Runs the program with `args`, standard input from `input`, outputs to
// /dev/null and the support folder under `local`; false when it did not exit 0.
bool run_once(const std::string& program, const std::vector<std::string>& args, const fs::path& input,
              const std::vector<char*>& envp) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ms_per_run(Clock::duration d, int runs) {
    return std::chrono::duration<double, std::milli>(d).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program =
        argc > 1 ? std::string(argv[1])
                 : (fs::read_symlink("/proc/self/exe").parent_path() / "pyrvane-engine").string();
    std::string templ = "/tmp/pv-bench-hook-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) return 1;
    const fs::path dir = templ;

    // One `hook claude` process, start to exit.
    const fs::path input = dir / "input.json";
    std::ofstream(input) << kRequest;
    std::vector<std::string> env_entries;
    for (char** e = environ; *e; ++e)
        if (!std::string(*e).starts_with("LOCALAPPDATA=")) env_entries.emplace_back(*e);
    env_entries.push_back("LOCALAPPDATA=" + dir.string());
    std::vector<char*> envp;
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    int failed = 0;
    auto start = Clock::now();
    for (int i = 0; i < kProcessRuns; ++i) failed += !run_once(program, {"hook", "claude"}, input, envp);
    const double hook_ms = ms_per_run(Clock::now() - start, kProcessRuns);
    start = Clock::now();
    for (int i = 0; i < kProcessRuns; ++i) failed += !run_once(program, {"--version"}, input, envp);
    const double bare_ms = ms_per_run(Clock::now() - start, kProcessRuns);
    const bool stored =
        hooks::read_event(dir / "Vesmark Pyrvane" / "events" / "claude-bench-1.json").has_value();
    std::printf("hook claude: %d runs, %.2f ms/run (bare start --version: %.2f ms/run)%s\n", kProcessRuns,
                hook_ms, bare_ms, failed || !stored ? " FAILED" : "");

    // event_files over 1,000 files.
    const fs::path events = dir / "events";
    const std::uint64_t now = platform::unix_millis();
    for (int i = 0; i < kFiles; ++i) {
        model::HookEvent e;
        e.source = i % 2 ? "claude" : "codex";
        e.state = i % 3 ? model::AgentState::Working : model::AgentState::NeedsInput;
        e.session_id = "5f1c2d3e-0000-4000-8000-" + std::to_string(100000000000 + i);
        e.cwd = "/home/u/project-" + std::to_string(i);
        e.message = std::string(400, 'm');
        if (e.state == model::AgentState::NeedsInput) {
            e.question = "Permission to run Bash \u00b7 npm test (+1 more line)";
            e.question_kind = model::QuestionKind::Permission;
            e.question_detail = "npm test\nnpm run lint";
            e.prompt_id = "0123456789abcdef";
            e.choices = model::Choices{{}, "Always allow npm test:*"};
        }
        e.transcript_path = "/home/u/.claude/projects/p/" + *e.session_id + ".jsonl";
        e.ancestors = {4242, 4241, 4000, 1200};
        e.at = now;
        if (!hooks::store_event(events, e).ok()) return 1;
    }
    std::size_t listed = 0;
    start = Clock::now();
    for (int i = 0; i < kListRuns; ++i) listed += hooks::event_files(events, now).size();
    const double list_ms = ms_per_run(Clock::now() - start, kListRuns);
    std::printf("event_files: %d files, %d runs, %.2f ms/run%s\n", kFiles, kListRuns, list_ms,
                listed == static_cast<std::size_t>(kFiles) * kListRuns ? "" : " FAILED");

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
