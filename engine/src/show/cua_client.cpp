// [SECTION] the child
// [SECTION] the handshake
// [SECTION] one call
// [SECTION] the session
#include "show/cua_client.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>
#include <utility>

#include "mcp/json_rpc.h"
#include "platform/child_starter.h"
#include "platform/owned_fd.h"
#include "show/cua_reply.h"
#include "version.h"

namespace show::cua {

namespace {

using pv::json::Sorted;
using Clock = std::chrono::steady_clock;

constexpr const char* kMcpProtocolVersion = "2026-07-28";
constexpr const char* kClientName = "Pyrvane";
constexpr std::string_view kNoAnswerPrefix = "no answer within ";  // mcp::Connection::call's time-out

// [SECTION] the child

// The driver's MCP child with the connection over its pipes and the reader
// thread of the connection. Ending it ends the child with its group, then
// the reader, then closes the pipes.
class DriverChild {
public:
    static pv::Result<std::unique_ptr<DriverChild>> start(const computer::DriverCommand& command) {
        platform::OwnedFd null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!null_fd.valid())
            return pv::Error::from_errno("cannot open the null device")
                .context("starting Cua Driver's connection");
        platform::ChildOptions options;
        options.program = command.program;
        options.lookup = platform::ChildLookup::as_given;
        options.args = command.args;
        options.env = {{"DO_NOT_TRACK", "1"}, {"CUA_DRIVER_RS_UPDATE_CHECK", "false"}};
        options.streams = platform::ChildStreams::duplex;
        options.error_fd = null_fd.get();
        options.group = platform::ChildGroup::group;
        pv::Result<platform::StartedChild> started = platform::start_child(options);
        if (!started.ok()) return std::move(started).error().context("starting Cua Driver's connection");
        return std::unique_ptr<DriverChild>(new DriverChild(std::move(started).value()));
    }

    ~DriverChild() { end(); }
    DriverChild(const DriverChild&) = delete;
    DriverChild& operator=(const DriverChild&) = delete;

    mcp::Connection& connection() { return *connection_; }

private:
    // What the server may ask of us: a ping is answered, nothing else is served.
    class Answers final : public mcp::Handler {
    public:
        bool runs_long(const mcp::Incoming&) override { return false; }
        mcp::Reply answer(const mcp::Incoming& request, std::stop_token) override {
            if (request.method == "ping") return mcp::Reply::ok(Sorted::object());
            return mcp::Reply::fail(mcp::kMethodNotFound, "Method not found");
        }
        void notified(const mcp::Incoming&, mcp::Connection&) override {}
    };

    explicit DriverChild(platform::StartedChild child)
        : child_(std::move(child)),
          connection_(std::make_shared<mcp::Connection>(child_.out.get(), child_.in.get())) {
        reader_ = std::thread([c = connection_] {
            ::pthread_setname_np(::pthread_self(), "show-cua-read");
            (void)c->run(std::make_shared<Answers>());
        });
    }

    // Whether the child ended within `wait`.
    bool ended_within(std::chrono::milliseconds wait) const {
        if (!child_.pidfd.valid()) return false;
        pollfd p{child_.pidfd.get(), POLLIN, 0};
        int n;
        while ((n = ::poll(&p, 1, static_cast<int>(wait.count()))) < 0 && errno == EINTR) {
        }
        return n > 0;
    }

    void end() {
        // Its input ends, so a driver may leave in good order; the descriptor
        // stays open on the null device until the reader has ended, so that a
        // late answer of ours can never reach another file.
        platform::OwnedFd null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (null_fd.valid()) ::dup3(null_fd.get(), child_.in.get(), O_CLOEXEC);
        (void)ended_within(kCloseGrace);
        ::kill(-child_.pid, SIGKILL);  // the group, whatever is left of it
        ::kill(child_.pid, SIGKILL);
        int status = 0;
        while (::waitpid(child_.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (reader_.joinable()) reader_.join();
    }

    platform::StartedChild child_;
    std::shared_ptr<mcp::Connection> connection_;
    std::thread reader_;
};

// [SECTION] the handshake

pv::Status handshake(mcp::Connection& connection) {
    Sorted params = Sorted::object();
    params["protocolVersion"] = kMcpProtocolVersion;
    params["capabilities"] = Sorted::object();
    params["clientInfo"] = Sorted{{"name", kClientName}, {"version", std::string(kEngineVersion)}};
    pv::Result<mcp::Reply> answer = connection.call(
        "initialize", params, std::chrono::duration_cast<std::chrono::milliseconds>(kHandshakeLimit));
    const std::string connecting = "connecting to Cua Driver: ";
    if (!answer.ok()) return pv::Error(connecting + answer.error().full_text());
    if (answer->is_error()) return pv::Error(connecting + rpc_error_text(answer->error));
    const Sorted& result = *answer->result;
    // Whatever version the server answers is taken; it must name one.
    if (!result.is_object() || !result.contains("protocolVersion") || !result["protocolVersion"].is_string())
        return pv::Error(connecting + "its answer names no protocol version");
    pv::Status told = connection.notify("notifications/initialized", Sorted::object());
    if (!told.ok()) return pv::Error(connecting + told.error().full_text());
    return pv::ok();
}

// [SECTION] one call

CuaReply dispatch(mcp::Connection& connection, CuaRequest& request) {
    const Clock::time_point now = Clock::now();
    if (now >= request.deadline) return pv::Error("Expired before dispatch");
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(request.deadline - now);
    Sorted params = Sorted::object();
    params["name"] = request.tool;
    params["arguments"] = std::move(request.arguments);
    pv::Result<mcp::Reply> answer = connection.call("tools/call", params, left);
    if (!answer.ok()) {
        const pv::Error& e = answer.error();
        if (e.message.starts_with(kNoAnswerPrefix)) return pv::Error("Cua Driver: Cua Driver call expired");
        return pv::Error("Cua Driver: " + e.full_text());
    }
    if (answer->is_error()) return pv::Error("Cua Driver: " + rpc_error_text(answer->error));
    return tool_result_value(*answer->result);
}

}  // namespace

// [SECTION] the session

void run_session(const computer::DriverCommand& command, std::promise<pv::Status> ready,
                 runtime::Receiver<CuaRequest> queue) {
    pv::Result<std::unique_ptr<DriverChild>> child = DriverChild::start(command);
    if (!child.ok()) {
        ready.set_value(std::move(child).error());
        return;
    }
    pv::Status shook = handshake((*child)->connection());
    if (!shook.ok()) {
        ready.set_value(std::move(shook).error());
        return;  // the child ends with its group here
    }
    ready.set_value(pv::ok());
    while (std::optional<CuaRequest> request = queue.recv()) {
        CuaReply reply = dispatch((*child)->connection(), *request);
        request->reply.set_value(std::move(reply));  // a caller that stopped waiting never reads it
    }
}

}  // namespace show::cua
