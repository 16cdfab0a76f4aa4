// pv_fake_bus: stands in for the maker's bus program `vesmark-bus` in tests.
// Its state and the test's choices are files in the folder FAKE_BUS_DIR:
//
//   calls.log          every call appended as one line: the arguments joined by tabs
//   owner, up          the daemon's pid: owner while a `start` runs, up while it answers
//   mute               a `start` that takes the ownership but never answers
//   scopes             what `scope list` prints ("[]" when missing); `scope create` appends "<name>" quoted
//   scope-create-fail  `scope create` prints this on standard error and exits 1
//   harness-fail       `harness config` prints this on standard error and exits 1
//   harness-garbage    `harness config` writes text that is not JSON
//   link-fail          `link` exits 1
//   address, token     VESMARK_BUS_ADDRESS and VESMARK_BUS_AGENT_TOKEN of `agent run`
//
// Commands: status (0 while the daemon answers), start (the daemon: prints
// "already owned" and exits 1 while another live daemon owns the folder),
// stop, scope list, scope create <name>, link ..., harness config <word> ...
// --output <file>, agent run ... -- <command...> (runs the command with the
// two variables and exits with its code), and mcp ... and idle, which wait to
// be killed (an MCP server beside its agent).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string g_dir;

std::string path(const std::string& name) { return g_dir + "/" + name; }

bool exists(const std::string& name) {
    struct stat st {};
    return ::stat(path(name).c_str(), &st) == 0;
}

std::string read(const std::string& name) {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::string& name, const std::string& text, bool append = false) {
    std::ofstream out(path(name), std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << text;
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool alive(pid_t pid) {
    if (pid <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

pid_t pid_in(const std::string& name) { return static_cast<pid_t>(std::atoi(trimmed(read(name)).c_str())); }

void log_call(const std::vector<std::string>& args) {
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) line += (i ? "\t" : "") + args[i];
    line += "\n";
    const int fd = ::open(path("calls.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

void on_term(int) {
    if (pid_in("up") == ::getpid()) ::unlink(path("up").c_str());
    if (pid_in("owner") == ::getpid()) ::unlink(path("owner").c_str());
    ::_exit(0);
}

int start() {
    const pid_t owner = pid_in("owner");
    if (alive(owner) && owner != ::getpid()) {
        std::printf("the daemon's socket is already owned by process %d\n", static_cast<int>(owner));
        return 1;
    }
    ::signal(SIGTERM, on_term);
    ::alarm(90);  // never outlives a test run by much
    write("owner", std::to_string(::getpid()));
    if (!exists("mute")) write("up", std::to_string(::getpid()));
    std::printf("daemon %d running\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    for (;;) ::pause();
}

int stop() {
    const pid_t owner = pid_in("owner");
    if (alive(owner)) {
        ::kill(owner, SIGTERM);
        for (int i = 0; i < 200 && alive(owner); ++i) ::usleep(10'000);
    }
    ::unlink(path("up").c_str());
    ::unlink(path("owner").c_str());
    return 0;
}

int harness_config(const std::vector<std::string>& args) {
    if (exists("harness-fail")) {
        std::fputs(read("harness-fail").c_str(), stderr);
        return 1;
    }
    std::string output, agent;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--output") output = args[i + 1];
        if (args[i] == "--agent") agent = args[i + 1];
    }
    if (output.empty()) return 2;
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (exists("harness-garbage")) {
        out << "this is not json";
        return 0;
    }
    char self[4096] = {};
    (void)!::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string root = args.size() > 2 && args[2] == "opencode" ? "mcp" : "mcpServers";
    out << "{\"" << root << "\": {\"vesmark-bus\": {\"command\": \"" << self
        << "\", \"args\": [\"mcp\", \"stdio\", \"--agent\", \"" << agent << "\"]}}}";
    return 0;
}

int agent_run(const std::vector<std::string>& args) {
    std::size_t dash = 0;
    while (dash < args.size() && args[dash] != "--") ++dash;
    if (dash + 1 >= args.size()) return 2;
    const std::string address = trimmed(read("address"));
    const std::string token = exists("token") ? trimmed(read("token")) : "fake-agent-token";
    const pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        if (!address.empty()) ::setenv("VESMARK_BUS_ADDRESS", address.c_str(), 1);
        ::setenv("VESMARK_BUS_AGENT_TOKEN", token.c_str(), 1);
        std::vector<char*> argv;
        for (std::size_t i = dash + 1; i < args.size(); ++i)
            argv.push_back(const_cast<char*>(args[i].c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = std::getenv("FAKE_BUS_DIR");
    if (dir == nullptr || *dir == 0) {
        std::fputs("FAKE_BUS_DIR isn't set\n", stderr);
        return 2;
    }
    g_dir = dir;
    std::vector<std::string> args(argv + 1, argv + argc);
    log_call(args);
    const std::string cmd = args.empty() ? "" : args[0];
    const std::string sub = args.size() > 1 ? args[1] : "";
    if (cmd == "status") {
        if (alive(pid_in("up"))) return 0;
        std::fputs("the daemon isn't running\n", stderr);
        return 1;
    }
    if (cmd == "start") return start();
    if (cmd == "stop") return stop();
    if (cmd == "scope" && sub == "list") {
        std::fputs(exists("scopes") ? read("scopes").c_str() : "[]\n", stdout);
        return 0;
    }
    if (cmd == "scope" && sub == "create" && args.size() > 2) {
        if (exists("scope-create-fail")) {
            std::fputs(read("scope-create-fail").c_str(), stderr);
            return 1;
        }
        write("scopes", "\"" + args[2] + "\"\n", true);
        return 0;
    }
    if (cmd == "link") return exists("link-fail") ? 1 : 0;
    if (cmd == "harness" && sub == "config") return harness_config(args);
    if (cmd == "agent" && sub == "run") return agent_run(args);
    if (cmd == "mcp" || cmd == "idle") {
        ::alarm(90);
        for (;;) ::pause();
    }
    std::fprintf(stderr, "unknown command: %s\n", cmd.c_str());
    return 2;
}
