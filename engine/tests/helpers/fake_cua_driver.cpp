// pv_fake_cua_driver: stands in for the computer-use driver in tests. It
// answers the command lines the engine runs, each appended with its
// arguments (one line, separated by blanks) to the file PV_FAKE_CUA_LOG names:
//   serve --socket P --pid-file F ...  binds the socket P, writes its pid to F,
//                                      says "fake driver serving P" on standard
//                                      output and "fake driver ready" on
//                                      standard error, and serves until asked
//                                      to stop (never, with
//                                      PV_FAKE_CUA_IGNORE_STOP=1); with
//                                      PV_FAKE_CUA_NEVER_SERVE=1 it writes F
//                                      and waits, serving nothing
//   status|stop|revoke ... --socket P  asks the server on P; exit 0 when it
//                                      answered, 1 when nobody serves P
//   mcp --socket P                     becomes the MCP server made with the
//                                      MCP TypeScript SDK (node and the script
//                                      fake_cua_mcp_server.cjs; NODE_PATH names
//                                      the SDK's node_modules)
//   telemetry disable                  exit 0
// When PV_FAKE_CUA_WATCH names a path, each log line ends with " [present]"
// or " [absent]" for that path at the time of the call.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void log_call(const std::vector<std::string>& args) {
    const char* file = std::getenv("PV_FAKE_CUA_LOG");
    if (file == nullptr) return;
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
    if (const char* watch = std::getenv("PV_FAKE_CUA_WATCH")) {
        std::error_code ec;
        line += std::filesystem::exists(watch, ec) ? " [present]" : " [absent]";
    }
    line += "\n";
    if (std::FILE* out = std::fopen(file, "a")) {
        std::fwrite(line.data(), 1, line.size(), out);
        std::fclose(out);
    }
}

std::string option(const std::vector<std::string>& args, const std::string& name) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return {};
}

sockaddr_un address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    return addr;
}

// One request to the server: the word, then its answer until it closes.
int ask(const std::string& path, const std::string& word) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = address(path);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 1;
    const std::string line = word + "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) return 1;
    std::string reply;
    char buf[64];
    for (ssize_t n; (n = ::read(fd, buf, sizeof(buf))) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return reply == "ok\n" ? 0 : 1;
}

void write_pid(const std::string& pid_file) {
    if (pid_file.empty()) return;
    if (std::FILE* out = std::fopen(pid_file.c_str(), "w")) {
        std::fprintf(out, "%d\n", static_cast<int>(::getpid()));
        std::fclose(out);
    }
}

int serve(const std::string& path, const std::string& pid_file) {
    if (std::getenv("PV_FAKE_CUA_NEVER_SERVE") != nullptr) {
        write_pid(pid_file);
        for (;;) ::pause();
    }
    const bool ignore_stop = std::getenv("PV_FAKE_CUA_IGNORE_STOP") != nullptr;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = address(path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0)
        return 3;
    write_pid(pid_file);
    std::printf("fake driver serving %s\n", path.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "fake driver ready\n");
    for (;;) {
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string word;
        char c = 0;
        while (::read(client, &c, 1) == 1 && c != '\n') word += c;
        if (word.empty()) {  // a probe: connected and closed
            ::close(client);
            continue;
        }
        const bool stopping = word == "stop" && !ignore_stop;
        if (stopping) ::unlink(path.c_str());
        (void)::send(client, "ok\n", 3, MSG_NOSIGNAL);
        ::close(client);
        if (stopping) return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    log_call(args);
    if (args.empty()) return 2;
    const std::string& command = args[0];
    if (command == "serve") return serve(option(args, "--socket"), option(args, "--pid-file"));
    if (command == "status" || command == "stop" || command == "revoke")
        return ask(option(args, "--socket"), command);
    if (command == "telemetry") return 0;
    if (command == "mcp") {
        ::execlp("node", "node", PV_FAKE_CUA_MCP_SCRIPT, static_cast<char*>(nullptr));
        return 127;
    }
    return 2;
}
