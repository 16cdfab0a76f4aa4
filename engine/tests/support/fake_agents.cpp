/*
 * Starts pv_fake_agent processes through a double fork. A middle child forks the agent, sends its
 * pid back on one pipe and exits, so the agent no longer has a parent in the test; a second,
 * close-on-exec pipe reports when the agent has run exec or exited. An agent with a terminal keeps
 * its master side here, and ask writes request lines to it and scans the output for "<<tag:...>>";
 * spawn and run build on ask. Agents and the children spawned through them are recorded so the
 * destructor kills them.
 */
#include "support/fake_agents.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <thread>

#include "common/proc_time.h"

namespace testing_support {

namespace {

using namespace std::chrono_literals;

// Waits until every holder of the pipe's write end has run exec (the end is
// close-on-exec) or exited; false after 10 seconds.
bool wait_for_exec(int read_end) {
    // read gives 0 only once every write end is closed: start closes its own, the middle child
    // exits, and the agent's copy goes at exec or exit. A poll timeout or poll error gives false.
    pollfd p{read_end, POLLIN, 0};
    for (;;) {
        if (::poll(&p, 1, 10'000) <= 0) return false;
        char b;
        const ssize_t n = ::read(read_end, &b, 1);
        if (n == 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// {"a", "b"} gives "a\tb", and no words give an empty string.
std::string join_tabs(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : "\t") + w;
    return out;
}

}  // namespace

// Spawned children go first. Then every agent is sent SIGKILL and has its master closed before any
// of them is waited for, so they die together instead of each adding its own wait.
FakeAgents::~FakeAgents() {
    for (pid_t child : children_) kill(child);
    for (const Started& a : agents_) {
        ::kill(a.pid, SIGKILL);
        if (a.master >= 0) ::close(a.master);
    }
    for (const Started& a : agents_) kill(a.pid);
}

// Waits at most 500 × 10 ms, 5 seconds, and returns even if the process is still alive.
void FakeAgents::kill(pid_t pid) {
    ::kill(pid, SIGKILL);
    // Not our child: its reaper collects it; a zombie counts as gone.
    for (int i = 0; i < 500 && pv::process_alive(pid); ++i) std::this_thread::sleep_for(10ms);
}

pid_t FakeAgents::start(const FakeAgentSpec& spec) {
    // The argument pointers and the folder string are made before fork, because the children may
    // only make async-signal-safe calls and must not allocate.
    std::vector<char*> argv;
    for (const std::string& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string cwd = spec.cwd.string();

    int master = -1, slave = -1;
    if (spec.tty) {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
        // Agents started later must not hold this terminal open.
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    int ready[2], pid_pipe[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
    if (::pipe2(pid_pipe, O_CLOEXEC) != 0) return -1;

    const pid_t middle = ::fork();
    if (middle == 0) {
        // Only async-signal-safe calls until exec.
        const pid_t agent = ::fork();
        if (agent == 0) {
            if (spec.tty) {
                // login_tty puts the agent in a new session with the slave as its controlling
                // terminal and standard streams; without a terminal it gets its own session and
                // /dev/null. Exit codes 126, 125 and 127 mark a failed terminal, folder or exec.
                if (::login_tty(slave) != 0) ::_exit(126);
            } else {
                ::setsid();
                const int null = ::open("/dev/null", O_RDWR);
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            if (::chdir(cwd.c_str()) != 0) ::_exit(125);
            ::execv(PV_FAKE_AGENT_BIN, argv.data());
            ::_exit(127);
        }
        if (::write(pid_pipe[1], &agent, sizeof agent) != static_cast<ssize_t>(sizeof agent)) ::_exit(1);
        ::_exit(0);
    }
    // The parent drops the slave and both write ends, so that only the children hold them and end
    // of file on each pipe means they are done.
    if (slave >= 0) ::close(slave);
    ::close(ready[1]);
    ::close(pid_pipe[1]);
    pid_t agent = -1;
    if (middle > 0) {
        ::waitpid(middle, nullptr, 0);
        if (::read(pid_pipe[0], &agent, sizeof agent) != static_cast<ssize_t>(sizeof agent)) agent = -1;
    }
    ::close(pid_pipe[0]);
    const bool ran = agent > 0 && wait_for_exec(ready[0]);
    ::close(ready[0]);
    if (agent <= 0) {
        if (master >= 0) ::close(master);
        return -1;
    }
    // ptsname gives "/dev/pts/N" and substr(5) drops "/dev/". The agent is recorded even when the
    // wait for exec failed, so the destructor still kills it, though -1 is returned.
    Started s{agent, master, spec.tty ? std::string(::ptsname(master)).substr(5) : std::string()};
    agents_.push_back(s);
    return ran ? agent : -1;
}

const FakeAgents::Started* FakeAgents::find(pid_t pid) const {
    for (const Started& a : agents_)
        if (a.pid == pid) return &a;
    return nullptr;
}

std::string FakeAgents::tty(pid_t agent) const {
    const Started* a = find(agent);
    return a ? a->tty : std::string();
}

// Reads in 100 ms polls for up to 10 seconds, keeping everything the terminal gives with the echo
// included, and returns once both marks are in. With tag "pid", "…<<pid:4321>>" gives "4321". An
// unknown agent, one without a terminal, a short write, end of file or the deadline give an empty
// string.
std::string FakeAgents::ask(pid_t agent, const std::string& line, const std::string& tag) {
    const Started* a = find(agent);
    if (a == nullptr || a->master < 0) return {};
    const std::string request = line + "\n";
    if (::write(a->master, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return {};
    const std::string open = "<<" + tag + ":";
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{a->master, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(a->master, buf, sizeof buf);
        if (n <= 0) return {};
        seen.append(buf, static_cast<std::size_t>(n));
        const std::size_t at = seen.find(open);
        if (at == std::string::npos) continue;
        const std::size_t end = seen.find(">>", at);
        if (end != std::string::npos) return seen.substr(at + open.size(), end - at - open.size());
    }
    return {};
}

pid_t FakeAgents::spawn(pid_t agent, const std::vector<std::string>& argv) {
    const std::string pid =
        ask(agent, "spawn\t" + std::string(PV_FAKE_AGENT_BIN) + "\t" + join_tabs(argv), "pid");
    // An empty answer, or one starting with '-', is a failure. The child is recorded so the
    // destructor kills it.
    if (pid.empty() || pid[0] == '-') return -1;
    const pid_t child = static_cast<pid_t>(std::stol(pid));
    children_.push_back(child);
    return child;
}

int FakeAgents::run(pid_t agent, const std::string& program, const std::vector<std::string>& argv,
                    const std::string& input) {
    // The input goes to a new numbered file (input-0, input-1, ...) in inputs_, and the agent is
    // given its path. An answer of "failed", or none at all, gives -1.
    const std::filesystem::path file = inputs_.write("input-" + std::to_string(next_input_++), input);
    const std::string status =
        ask(agent, "run\t" + file.string() + "\t" + program + "\t" + join_tabs(argv), "ran");
    if (status.empty() || status == "failed") return -1;
    return std::stoi(status);
}

}  // namespace testing_support
