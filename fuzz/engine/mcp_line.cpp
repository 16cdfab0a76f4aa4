// `cards-mcp`: the MCP line transport and the task-tool server behind it,
// fed the bytes as its standard input. The card pipe is a stand-in that
// answers every operation at once (a card that is answered), so tool calls
// run to their end. Every line written back must be one JSON-RPC message.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cards/mcp/server.h"
#include "common/json/reader.h"
#include "fuzz/target.h"
#include "mcp/json_rpc.h"

namespace fuzz {

namespace {

// A file in memory holding `bytes`, read from its start; -1 on failure.
int memory_file(const char* name, std::string_view bytes) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string read_all(int fd) {
    std::string out;
    char buf[8192];
    if (::lseek(fd, 0, SEEK_SET) != 0) return out;
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// Card pipe exchanges running now, on any thread.
std::atomic<int> exchanges_running{0};

pv::Result<pv::json::Value> answered_at_once(const pv::json::Sorted&) {
    ++exchanges_running;
    pv::Result<pv::json::Value> reply = pv::json::parse(
        R"({"ok":true,"card":"00000000-0000-4000-8000-000000000001","state":"answered","answer":{"text":"yes"}})");
    --exchanges_running;
    return reply;
}

// "" when every line is a JSON-RPC 2.0 message object.
std::string check_output(std::string_view out) {
    for (std::size_t start = 0; start < out.size();) {
        std::size_t lf = out.find('\n', start);
        if (lf == std::string_view::npos) return "output ends without a line feed";
        const std::string_view line = out.substr(start, lf - start);
        const pv::Result<pv::json::Value> message = pv::json::parse(line);
        if (!message.ok()) return "output line is no JSON: " + std::string(line);
        const pv::json::Value* version = message->is_object() ? message->find("jsonrpc") : nullptr;
        if (!version || !version->is_string() || version->as_string() != "2.0")
            return "output line is no JSON-RPC 2.0 message: " + std::string(line);
        start = lf + 1;
    }
    return "";
}

}  // namespace

std::string mcp_line(std::string_view bytes) {
    const int in = memory_file("mcp-in", bytes);
    const int out = memory_file("mcp-out", "");
    if (in < 0 || out < 0) {
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        return "";  // no memory files here: nothing to feed
    }
    std::string fault;
    {
        cards::mcp::LaunchContext launch;
        launch.launch = "00000000-0000-4000-8000-00000000000a";
        launch.key = std::string(64, 'a');
        launch.exchange = answered_at_once;
        launch.retry_for = std::chrono::milliseconds(0);
        ::mcp::Connection conn(in, out);
        (void)conn.run(std::make_shared<cards::mcp::CardsServer>(launch));
        // Tool calls answer on threads of their own: the output is whole once
        // they are done, and then none of their threads (nor a card wait's
        // worker) may still be at work.
        for (int i = 0; conn.in_progress() > 0; ++i) {
            if (i == 10'000) return "a tool call did not end";
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (exchanges_running != 0) return "a card pipe exchange outlived its tool call";
        fault = check_output(read_all(out));
    }
    ::close(in);
    ::close(out);
    return fault;
}

}  // namespace fuzz
