// pv_mcp_agent: a stand-in for Claude Code that uses its card tools. Started
// as `claude ... --mcp-config <file> ... -- <first message>`, it reads the
// settings file, starts the MCP server whose arguments begin with "cards-mcp"
// (no shell), speaks MCP to it over pipes (initialize, the initialized
// notification, then one tools/call of show_result) and exits once the server
// has answered and ended.
//
// The outcome it reports is the word after "outcome=" in its first message,
// "done" when there is none. When PV_MCP_AGENT_LOG names a file, lines are
// appended to it: "args" and its options (the arguments before "--"), then
// "ok <tool result text>" or "error <what went wrong>". It gives up after
// 60 seconds, so that a test that dies leaves nothing behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr unsigned kLifetimeSeconds = 60;

void note(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    const char* log = std::getenv("PV_MCP_AGENT_LOG");
    if (log == nullptr) return;
    std::ofstream out(log, std::ios::app);
    out << line << "\n";
}

int fail(const std::string& what) {
    note("error " + what);
    return 1;
}

// The value after `flag` on the command line.
std::optional<std::string> flag_value(int argc, char** argv, const std::string& flag) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == flag) return std::string(argv[i + 1]);
    return std::nullopt;
}

std::string outcome_of(const std::string& message) {
    const std::string key = "outcome=";
    const std::size_t at = message.find(key);
    if (at == std::string::npos) return "done";
    std::size_t end = at + key.size();
    while (end < message.size() && message[end] >= 'a' && message[end] <= 'z') ++end;
    return message.substr(at + key.size(), end - at - key.size());
}

// The MCP server, over two pipes.
struct Server {
    pid_t pid = -1;
    int to = -1;    // its standard input
    int from = -1;  // its standard output
    std::string buffer;

    bool start(const std::string& program, const std::vector<std::string>& args) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> c;
        for (std::string& a : argv) c.push_back(a.data());
        c.push_back(nullptr);
        pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(program.c_str(), c.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to = in[1];
        from = out[0];
        return true;
    }

    bool send(const json& message) {
        const std::string line = message.dump() + "\n";
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t n = ::write(to, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The answer to request `id`; other lines are passed over.
    std::optional<json> answer(int id) {
        for (;;) {
            const std::size_t lf = buffer.find('\n');
            if (lf != std::string::npos) {
                json message = json::parse(buffer.substr(0, lf), nullptr, false);
                buffer.erase(0, lf + 1);
                if (message.is_object() && message.value("id", json()) == id) return message;
                continue;
            }
            char chunk[4096];
            const ssize_t n = ::read(from, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Ends its input and waits for it: its exit status, or -1.
    int finish() {
        ::close(to);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::alarm(kLifetimeSeconds);
    ::signal(SIGPIPE, SIG_IGN);
    std::string options = "args";
    for (int i = 1; i < argc && argv[i] != std::string("--"); ++i) options += std::string(" ") + argv[i];
    note(options);
    const std::optional<std::string> config = flag_value(argc, argv, "--mcp-config");
    if (!config) return fail("no --mcp-config");
    std::ifstream in(*config);
    const json settings = json::parse(in, nullptr, false);
    if (!settings.is_object() || !settings.contains("mcpServers") || !settings["mcpServers"].is_object())
        return fail("unreadable settings in " + *config);

    std::optional<std::string> program;
    std::vector<std::string> args;
    for (const auto& [name, entry] : settings["mcpServers"].items()) {
        if (!entry.is_object() || !entry.value("command", json()).is_string()) continue;
        const json list = entry.value("args", json::array());
        if (!list.is_array() || list.empty() || list[0] != "cards-mcp") continue;
        program = entry["command"].get<std::string>();
        for (const json& a : list) args.push_back(a.is_string() ? a.get<std::string>() : "");
    }
    if (!program) return fail("no cards-mcp server in " + *config);
    const std::string outcome = outcome_of(argc > 1 ? argv[argc - 1] : "");

    Server server;
    if (!server.start(*program, args)) return fail("cannot start " + *program);
    server.send({{"jsonrpc", "2.0"},
                 {"id", 1},
                 {"method", "initialize"},
                 {"params",
                  {{"protocolVersion", "2025-06-18"},
                   {"capabilities", json::object()},
                   {"clientInfo", {{"name", "pv_mcp_agent"}, {"version", "1"}}}}}});
    const std::optional<json> init = server.answer(1);
    if (!init || !init->contains("result")) return fail("initialize: " + (init ? init->dump() : "no answer"));
    server.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    server.send({{"jsonrpc", "2.0"},
                 {"id", 2},
                 {"method", "tools/call"},
                 {"params",
                  {{"name", "show_result"},
                   {"arguments", {{"summary", "Ran the routine."}, {"outcome", outcome}}}}}});
    const std::optional<json> called = server.answer(2);
    const int status = server.finish();
    if (!called || !called->contains("result"))
        return fail("show_result: " + (called ? called->dump() : "no answer"));
    const json& result = (*called)["result"];
    std::string text;
    if (result.contains("content") && result["content"].is_array() && !result["content"].empty())
        text = (*called)["result"]["content"][0].value("text", "");
    if (result.value("isError", false)) return fail("show_result: " + text);
    if (status != 0) return fail("cards-mcp ended with " + std::to_string(status));
    note("ok " + text);
    return 0;
}
