/*
 * Opens a session by starting a detached thread that runs run_session with the receiving end of a
 * bounded channel, then waits on a promise for the outcome of its handshake. The returned
 * CuaSession holds the sending end, and the thread keeps running while any copy of that sender
 * lives. call checks the tool and its arguments, stamps the request with a deadline, offers it
 * without waiting, and then waits on a future of its own that the thread fulfils.
 */
#include "show/cua_session.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/spawn.h"
#include "show/cua_client.h"

namespace show::cua {

namespace {

// The longest limit taken; a longer one is cut to it, so that the deadline
// always fits the clock.
constexpr std::chrono::hours kLongestLimit{24};

// An exact, case-sensitive match against the three names.
bool permitted(std::string_view tool) {
    return std::find(kTools.begin(), kTools.end(), tool) != kTools.end();
}

}  // namespace

pv::Result<CuaSession> connect() {
    std::optional<computer::DriverCommand> command = computer::driver_mcp_command();
    if (!command) return pv::Error("Cua Driver isn't installed");
    return connect(*command);
}

pv::Result<CuaSession> connect(const computer::DriverCommand& command) {
    auto [tx, rx] = runtime::make_channel<CuaRequest>(kQueueCapacity);
    std::promise<pv::Status> ready;
    std::future<pv::Status> answer = ready.get_future();
    try {
        // The lambda takes ownership of the promise and the receiver, so the thread, and not this
        // function, decides when they end.
        std::thread([command, r = std::move(ready), q = std::move(rx)]() mutable noexcept {
            ::pthread_setname_np(::pthread_self(), "show-cua");
            runtime::run_guarded("show-cua", [&] { run_session(command, std::move(r), std::move(q)); });
        }).detach();
    } catch (const std::system_error& e) {
        return pv::Error(e.code().message());
    }
    // On time-out the detached thread keeps running; tx is destroyed on return, so once the
    // handshake ends the thread finds no senders and stops.
    if (answer.wait_for(kReadyWait) != std::future_status::ready)
        return pv::Error("Cua Driver didn't answer");
    try {
        // PV_TRY returns the thread's own start-up error. A future_error means the promise was
        // destroyed without a value.
        PV_TRY(answer.get());
    } catch (const std::future_error&) {  // the thread ended without a report
        return pv::Error("Cua Driver didn't answer");
    }
    return CuaSession(std::move(tx));
}

CuaReply call(CuaSession& session, std::string_view tool, pv::json::Sorted arguments,
              std::chrono::nanoseconds time_limit) {
    if (!permitted(tool)) return pv::Error("Show me doesn't use " + std::string(tool));
    if (!arguments.is_object()) return pv::Error("arguments must be an object");
    // A limit of -5 s becomes 0 and a limit of 48 h becomes 24 h. A zero limit leaves a deadline
    // already due, so the call cannot succeed.
    time_limit = std::clamp<std::chrono::nanoseconds>(time_limit, std::chrono::nanoseconds(0), kLongestLimit);
    std::promise<CuaReply> reply;
    std::future<CuaReply> answer = reply.get_future();
    CuaRequest request{std::string(tool), std::move(arguments), std::chrono::steady_clock::now() + time_limit,
                       std::move(reply)};
    // A full queue and a closed receiver both come back as not sent, and both give the same error.
    if (session.offer(std::move(request)) != runtime::SendOutcome::sent)
        return pv::Error("the connection to Cua Driver closed");
    const std::string too_long = "Cua Driver took too long (" + std::string(tool) + ")";
    // The wait is measured from after the request was queued. A request that times out keeps its
    // place in the queue and is still dispatched, and its reply is never read.
    if (answer.wait_for(time_limit) != std::future_status::ready) return pv::Error(too_long);
    try {
        return answer.get();
    } catch (const std::future_error&) {  // dropped unanswered
        return pv::Error(too_long);
    }
}

}  // namespace show::cua
