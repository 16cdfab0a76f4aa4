// Times procs::Scanner::scan over the real /proc with 20 fake Claude Code
// agents (this program again, each on a terminal of its own, with a session
// id whose transcript of 2,000 lines lies in a made-up profile). The first
// scan parses every transcript; the later scans, with the transcripts
// unchanged, must parse none, so their cost is the process table and the
// agents' working folders. Prints the time per later scan next to the time
// of the process table alone.
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "procs/claude_projects.h"
#include "procs/scanner.h"

namespace {

namespace fs = std::filesystem;

constexpr int kAgents = 20;
constexpr int kLines = 2'000;  // per transcript, about 400 KiB
constexpr int kRuns = 100;
constexpr const char* kAgentFlag = "--bench-fake-agent";
constexpr unsigned kAgentLifetimeSeconds = 300;

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string session_id(int i) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    return id;
}

void write_transcript(const fs::path& file, const std::string& id) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    for (int n = 0; n < kLines; ++n) {
        out << R"({"type":")" << (n % 2 ? "assistant" : "user") << R"(","sessionId":")" << id
            << R"(","timestamp":"2026-01-02T03:04:05.678Z","message":{"content":[{"type":"text","text":"line )"
            << n << R"( of the conversation, long enough to look like one"}]}})" << '\n';
    }
}

// Starts one fake agent on a new terminal: this program with argv[0]
// "claude" and the session id, in `cwd`. Gives its pid and terminal side.
pid_t start_agent(const std::string& self, const fs::path& cwd, const std::string& id, int& master) {
    std::string arg0 = "claude", flag = "--session-id", id_arg = id, mark = kAgentFlag;
    char* argv[] = {arg0.data(), flag.data(), id_arg.data(), mark.data(), nullptr};
    const std::string dir = cwd.string();
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(125);
        execv(self.c_str(), argv);
        _exit(127);
    }
    return pid;
}

// Waits until the agent's command line is the fake agent's.
bool wait_for_exec(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find(kAgentFlag) != std::string::npos) return true;
        usleep(5'000);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[argc - 1], kAgentFlag) == 0) {
        alarm(kAgentLifetimeSeconds);  // gone even when the benchmark is killed
        for (;;) pause();
    }

    char profile_templ[] = "/tmp/pv-bench-scan-XXXXXX";
    if (mkdtemp(profile_templ) == nullptr) return 1;
    const fs::path root = profile_templ;
    setenv("USERPROFILE", (root / "home").c_str(), 1);
    setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    std::vector<pid_t> pids;
    std::vector<int> masters;
    for (int i = 0; i < kAgents; ++i) {
        const fs::path cwd = root / "work" / ("project-" + std::to_string(i));
        fs::create_directories(cwd);
        const std::string id = session_id(i);
        write_transcript(
            procs::claude_projects() / procs::claude_project_name(cwd.string()) / (id + ".jsonl"), id);
        int master = -1;
        const pid_t pid = start_agent(self, cwd, id, master);
        if (pid <= 0) break;
        pids.push_back(pid);
        masters.push_back(master);
    }
    for (pid_t pid : pids) wait_for_exec(pid);

    procs::Scanner scanner;
    auto t0 = std::chrono::steady_clock::now();
    const std::vector<model::Agent> first = scanner.scan();
    const double first_ms = ms_since(t0);
    const std::uint64_t first_parses = scanner.status_parses;
    std::size_t exact = 0;
    for (const model::Agent& a : first)
        if (a.session_match == model::SessionMatch::Exact) ++exact;

    std::size_t records = 0;  // summed so the work is used
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) records += scanner.scan().size();
    const double scan_ms = ms_since(t0) / kRuns;
    const std::uint64_t parsed_again = scanner.status_parses - first_parses;

    procs::SystemInfo system = procs::SystemInfo::real();
    procs::DetailCache cache;
    std::size_t entries = procs::process_tree(system, cache).size();
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) entries += procs::process_tree(system, cache).size();
    const double table_ms = ms_since(t0) / kRuns;

    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    for (int fd : masters) close(fd);
    std::error_code ec;
    fs::remove_all(root, ec);

    std::printf(
        "scan: %zu fake agents (%zu exact), first scan %.2f ms with %llu transcripts parsed; later scans "
        "%.3f ms/scan (%d runs, %zu records), %llu transcripts parsed again; process table alone %.3f ms "
        "(%zu entries)\n",
        pids.size(), exact, first_ms, static_cast<unsigned long long>(first_parses), scan_ms, kRuns, records,
        static_cast<unsigned long long>(parsed_again), table_ms, entries / (kRuns + 1));
    return parsed_again == 0 && exact >= pids.size() ? 0 : 1;
}
