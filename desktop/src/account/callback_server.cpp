// [SECTION] Listening on both loopback addresses
// [SECTION] Answering one request
// [SECTION] The wait
#include "account/callback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "account/callback_page.h"
#include "account/callback_request.h"
#include "common/utf8.h"
#include "common/wipe.h"
#include "platform/tcp_owner.h"

namespace account {
namespace {

pv::Error system_error(int err) { return pv::Error(std::strerror(err)); }

// [SECTION] Listening on both loopback addresses

pv::Error in_use(int err) { return pv::Error::from_errno(std::string(kPortInUse), err); }

pv::Result<platform::OwnedFd> listen_on(const sockaddr* addr, socklen_t len) {
    platform::OwnedFd fd(::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return in_use(errno);
    const int on = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return in_use(errno);
    if (addr->sa_family == AF_INET6 && ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0)
        return in_use(errno);
    if (::bind(fd.get(), addr, len) != 0) return in_use(errno);
    // Room for a burst: connections wait here for their turn, not in SYN retries.
    if (::listen(fd.get(), SOMAXCONN) != 0) return in_use(errno);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return system_error(errno);
    return fd;
}

// [SECTION] Answering one request

// Writes the whole answer; the system's error when the connection refuses it.
pv::Status write_answer(int fd, const std::string& answer) {
    std::size_t sent = 0;
    while (sent < answer.size()) {
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error(errno);
        }
        sent += static_cast<std::size_t>(n);
    }
    return pv::ok();
}

// What one connection came to.
struct Handled {
    enum class Kind { Wait, Code, End };
    Kind kind = Kind::Wait;
    std::string code;   // Code
    pv::Error error{};  // End
};

Handled refuse(int fd, const std::optional<std::string>& logo) {
    // A refusal the other end does not take changes nothing: it is closed anyway.
    (void)write_answer(fd, http_answer("400 Bad Request", callback_page(std::string(kNotOurLink), logo)));
    return {};
}

// Reads the request of a connection that has bytes waiting (one read of at
// most kReadLimit) and answers it.
Handled handle_request(int fd, const std::optional<std::string>& logo) {
    std::string bytes(kReadLimit, '\0');
    ssize_t n;
    do {
        n = ::recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // Closed or broken: close it, wait on.
    if (n <= 0) return {};
    bytes.resize(static_cast<std::size_t>(n));
    // The answer is small; a peer that does not take it has kReceiveLimit.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(kReceiveLimit.count());
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (pv::utf8_error(bytes)) return refuse(fd, logo);
    CallbackRequest request = read_callback_request(bytes);
    pv::wipe(bytes);
    switch (request.kind) {
        case CallbackRequest::Kind::Refused: return refuse(fd, logo);
        case CallbackRequest::Kind::Code: {
            auto written = write_answer(fd, http_answer("200 OK", callback_page(std::nullopt, logo)));
            if (!written.ok()) {
                pv::wipe(request.value);
                return {Handled::Kind::End, {}, std::move(written).error()};
            }
            return {Handled::Kind::Code, std::move(request.value), {}};
        }
        case CallbackRequest::Kind::Error: {
            auto written =
                write_answer(fd, http_answer("400 Bad Request", callback_page(request.value, logo)));
            if (!written.ok()) return {Handled::Kind::End, {}, std::move(written).error()};
            return {Handled::Kind::End, {}, pv::Error(std::move(request.value))};
        }
    }
    return {};
}

// [SECTION] The wait

// A connection accepted and not read yet.
struct Waiting {
    platform::OwnedFd fd;
    Instant read_by;  // closed unread after this
};

// Takes every connection waiting on the listener; those of other users are
// closed unread. False when accepting failed otherwise (`failure` set).
bool accept_waiting(const WorkerContext& ctx, int listener, const std::filesystem::path& proc_net,
                    std::deque<Waiting>& waiting, bool& took, pv::Error& failure) {
    for (;;) {
        const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK) return true;
            // A connection that broke before it was taken is no reason to stop.
            if (err == EINTR || err == ECONNABORTED) continue;
            failure = system_error(err);
            return false;
        }
        took = true;
        platform::OwnedFd connection(c);
        if (!platform::check_tcp_peer_user(connection.get(), proc_net).ok()) continue;
        if (waiting.size() >= kConnectionsAtOnce) waiting.pop_front();
        waiting.push_back({std::move(connection), ctx.clock->now() + kReceiveLimit});
    }
}

}  // namespace

pv::Result<CallbackListeners> bind_callback_listeners() {
    CallbackListeners out;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(kCallbackPort);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    out.v4 = PV_TRY(listen_on(reinterpret_cast<const sockaddr*>(&v4), sizeof v4));
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(kCallbackPort);
    v6.sin6_addr = in6addr_loopback;
    auto listener = listen_on(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
    if (listener.ok()) {
        out.v6 = std::move(*listener);
    } else {
        // Without IPv6 (or without its loopback address) nobody can listen there.
        const int err = listener.error().sys_errno;
        if (err != EAFNOSUPPORT && err != EADDRNOTAVAIL) return std::move(listener).error();
    }
    return out;
}

pv::Result<std::string> wait_for_callback(const WorkerContext& ctx, const CallbackListeners& listeners,
                                          const CallbackServerParts& parts) {
    const Instant deadline = ctx.clock->now() + kCallbackWait;
    std::deque<Waiting> waiting;
    std::vector<pollfd> fds;
    for (;;) {
        if (ctx.clock->now() >= deadline || !ctx.current())
            return pv::Error(std::string(kCancelledOrTimedOut));
        bool busy = false;
        pv::Error failure;
        for (const platform::OwnedFd* l : {&listeners.v4, &listeners.v6}) {
            if (l->valid() && !accept_waiting(ctx, l->get(), parts.proc_net, waiting, busy, failure))
                return failure;
        }
        // Silent past their read limit: closed, the wait goes on.
        const Instant now = ctx.clock->now();
        std::erase_if(waiting, [&](const Waiting& w) { return now >= w.read_by; });

        fds.clear();
        for (const Waiting& w : waiting) fds.push_back({w.fd.get(), POLLIN, 0});
        if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0) {
            std::vector<int> done;
            for (const pollfd& p : fds) {
                if (p.revents == 0) continue;
                busy = true;
                Handled h = handle_request(p.fd, parts.logo);
                if (h.kind == Handled::Kind::Code) return std::move(h.code);
                if (h.kind == Handled::Kind::End) return std::move(h.error);
                done.push_back(p.fd);
            }
            std::erase_if(waiting, [&](const Waiting& w) {
                return std::find(done.begin(), done.end(), w.fd.get()) != done.end();
            });
        }
        if (!busy) ctx.clock->sleep(kAcceptPoll);
    }
}

}  // namespace account
