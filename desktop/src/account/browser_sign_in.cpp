#include "account/browser_sign_in.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "account/callback_page.h"
#include "account/callback_request.h"
#include "account/session_flows.h"
#include "account/token_request.h"
#include "common/utf8.h"
#include "common/wipe.h"

namespace account {
namespace {

pv::Error system_error(int err) { return pv::Error(std::strerror(err)); }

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

void set_limit(int fd, int option, std::chrono::seconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count());
    (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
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

Handled handle_connection(int fd, const std::optional<std::string>& logo) {
    set_limit(fd, SO_RCVTIMEO, kReceiveLimit);
    set_limit(fd, SO_SNDTIMEO, kReceiveLimit);
    std::string bytes(kReadLimit, '\0');
    ssize_t n;
    do {
        n = ::recv(fd, bytes.data(), bytes.size(), 0);
    } while (n < 0 && errno == EINTR);
    // Silent (a browser's pre-connection), closed or broken: close it, wait on.
    if (n <= 0) return {};
    bytes.resize(static_cast<std::size_t>(n));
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

// Waits for the callback: its code, or why the flow ends.
pv::Result<std::string> wait_for_code(const WorkerContext& ctx, int listener,
                                      const std::optional<std::string>& logo) {
    const Instant deadline = ctx.clock->now() + kCallbackWait;
    for (;;) {
        if (ctx.clock->now() >= deadline || !ctx.current())
            return pv::Error(std::string(kCancelledOrTimedOut));
        const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                ctx.clock->sleep(kAcceptPoll);
                continue;
            }
            // A connection that broke before it was taken is no reason to stop.
            if (err == EINTR || err == ECONNABORTED) continue;
            return system_error(err);
        }
        platform::OwnedFd connection(c);
        Handled h = handle_connection(connection.get(), logo);
        if (h.kind == Handled::Kind::Code) return std::move(h.code);
        if (h.kind == Handled::Kind::End) return std::move(h.error);
    }
}

}  // namespace

pv::Result<platform::OwnedFd> bind_callback_listener() {
    auto in_use = [](int err) { return pv::Error::from_errno(std::string(kPortInUse), err); };
    platform::OwnedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return in_use(errno);
    const int on = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return in_use(errno);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kCallbackPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return in_use(errno);
    if (::listen(fd.get(), 16) != 0) return in_use(errno);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return system_error(errno);
    return fd;
}

void sign_in_with_browser(const WorkerContext& ctx, const Service& service, std::string_view provider,
                          const BrowserParts& parts) {
    // Without the service's address nothing is opened and nothing listens.
    if (service.unavailable) {
        end_with_error(ctx, *service.unavailable);
        return;
    }
    auto listener = bind_callback_listener();
    if (!listener.ok()) {
        end_with_error(ctx, listener.error());
        return;
    }
    auto verifier = make_code_verifier(parts.random);
    if (!verifier.ok()) {
        end_with_error(ctx, verifier.error());
        return;
    }
    const std::string address = authorize_address(service.auth_base, provider, code_challenge(*verifier));
    if (auto opened = parts.open(address); !opened.ok()) {
        pv::wipe(*verifier);
        end_with_error(ctx, opened.error());
        return;
    }
    auto code = wait_for_code(ctx, listener->get(), parts.logo);
    if (!code.ok()) {
        pv::wipe(*verifier);
        end_with_error(ctx, code.error());
        return;
    }
    if (!ctx.current()) {
        pv::wipe(*code);
        pv::wipe(*verifier);
        end_with_error(ctx, pv::Error(std::string(kCancelled)));
        return;
    }
    pv::json::Sorted body{{"auth_code", *code}, {"code_verifier", *verifier}};
    pv::wipe(*code);
    pv::wipe(*verifier);
    TokenResult r = token_request(service, "pkce", body, *ctx.clock);
    pv::wipe(body["auth_code"].get_ref<std::string&>());
    pv::wipe(body["code_verifier"].get_ref<std::string&>());
    listener->reset();
    if (!r.ok()) {
        end_with_error(ctx, r.failure.error);
        return;
    }
    if (!publish_session(ctx, *r.session)) return;
    keep_fresh(ctx, service, std::move(*r.session));
}

}  // namespace account
