// Asio and Beast are compiled once, in beast_and_asio.cpp.
#define BOOST_ASIO_SEPARATE_COMPILATION
#define BOOST_BEAST_SEPARATE_COMPILATION

#include "mobile/relay_socket.h"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace mobile::host {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using ErrorCode = boost::system::error_code;

// The close code reported when the relay's close frame carries none (the reason code reads 0).
constexpr std::uint16_t kNoCode = 1000;
// Bounds both the close handshake in close() and the wait for handlers in abandon().
constexpr auto kCloseWait = std::chrono::seconds(1);

pv::Error handshake_error(const ErrorCode& ec) {
    return pv::Error("connecting to the relay: " + ec.message());
}

// Plain TCP for ws://, TLS over TCP for wss://.
template <class Stream>
class SocketLink final : public RelayLink {
public:
    // ioc_ and ctx_ are declared before ws_, so they are built before the stream that borrows them
    // and destroyed after it.
    template <class... Args>
    explicit SocketLink(std::unique_ptr<net::io_context> ioc, std::unique_ptr<ssl::context> ctx,
                        Args&&... args)
        : ioc_(std::move(ioc)), ctx_(std::move(ctx)), ws_(std::forward<Args>(args)...) {}

    // Going through abandon lets every pending handler run before the members it touches are
    // destroyed.
    ~SocketLink() override { abandon(); }

    // Each step is started asynchronously and finished by drain(). The lambdas capture ec by
    // reference, which holds because drain returns only once no work is left.
    pv::Status open(const RelayAddress& a, const tcp::endpoint& endpoint, std::string_view ticket) {
        auto& tcp_layer = beast::get_lowest_layer(ws_);
        ErrorCode ec;
        // This timer covers the TCP connect and, for wss, the TLS handshake. It is cleared below
        // so that it cannot cut off the WebSocket later.
        tcp_layer.expires_after(kRelayConnectLimit);
        tcp_layer.async_connect(endpoint, [&](ErrorCode e) { ec = e; });
        drain();
        if (ec) return handshake_error(ec);
        if constexpr (kTls) {
            auto& tls = ws_.next_layer();
            ErrorCode parsed;
            (void)net::ip::make_address(a.host, parsed);
            // SNI is sent only for a name: when make_address fails (parsed is set), a.host is not
            // an IP literal.
            if (parsed && !SSL_set_tlsext_host_name(tls.native_handle(), a.host.c_str()))
                return pv::Error("connecting to the relay: the host name cannot be sent");
            tls.set_verify_mode(ssl::verify_peer);
            // The peer's chain is verified against the context's CA paths, and its certificate
            // must match a.host.
            tls.set_verify_callback(ssl::host_name_verification(a.host));
            tls.async_handshake(ssl::stream_base::client, [&](ErrorCode e) { ec = e; });
            drain();
            if (ec) return handshake_error(ec);
        }
        tcp_layer.expires_never();
        websocket::stream_base::timeout limits{};
        limits.handshake_timeout = kRelayConnectLimit;
        // With no idle timeout and no pings, a quiet relay never times the stream out; only
        // read_for's wait bounds a turn.
        limits.idle_timeout = websocket::stream_base::none();
        limits.keep_alive_pings = false;
        ws_.set_option(limits);
        // The ticket travels as the Sec-WebSocket-Protocol value; open_relay_socket has checked it
        // with header_value_ok.
        const std::string protocol = std::string(kTicketProtocolPrefix) + std::string(ticket);
        ws_.set_option(websocket::stream_base::decorator([protocol](websocket::request_type& req) {
            req.set(beast::http::field::sec_websocket_protocol, protocol);
        }));
        ws_.binary(true);
        // A message above 16 MiB fails its read and surfaces as a failed RelayRead.
        ws_.read_message_max(16 * 1024 * 1024);
        ws_.async_handshake(a.host_header, a.target, [&](ErrorCode e) { ec = e; });
        drain();
        if (ec) return handshake_error(ec);
        // Reads and writes are allowed only once the upgrade has succeeded.
        open_ = true;
        return pv::ok();
    }

    RelayRead read_for(std::chrono::milliseconds limit) override {
        // At most one async_read is outstanding. A new one starts only when none is pending and no
        // result is waiting, so a half-read message stays with the read already pending.
        if (!result_ && open_ && !reading_) start_read();
        if (!result_ && reading_) {
            // restart is needed because a context that ran out of work stays stopped.
            ioc_->restart();
            ioc_->run_for(limit);
        }
        if (!result_) return {};
        RelayRead r = std::move(*result_);
        result_.reset();
        // After closed or failed, no new read starts and write_binary refuses.
        if (r.kind == RelayRead::Kind::closed || r.kind == RelayRead::Kind::failed) open_ = false;
        return r;
    }

    // Blocks up to kRelayWriteLimit by running handlers one at a time. A pending read's handler
    // may run meanwhile and fill result_ for the next read_for.
    pv::Status write_binary(std::span<const std::uint8_t> message) override {
        if (!open_) return pv::Error("the relay connection is closed");
        bool done = false;
        ErrorCode ec;
        ws_.binary(true);
        ws_.async_write(net::buffer(message.data(), message.size()), [&](ErrorCode e, std::size_t) {
            ec = e;
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + kRelayWriteLimit;
        ioc_->restart();
        while (!done && std::chrono::steady_clock::now() < deadline) {
            // run_one_until returns 0 once the context is stopped; restarting keeps the loop
            // waiting until done or the deadline.
            if (ioc_->run_one_until(deadline) == 0 && ioc_->stopped()) ioc_->restart();
        }
        if (!done) {
            // On timeout the socket is dropped, so the link is closed rather than left with a
            // write in progress.
            abandon();
            return pv::Error("writing to the relay timed out");
        }
        if (ec) {
            // A write error only marks the link closed; the socket itself goes in close() or the
            // destructor.
            open_ = false;
            return pv::Error(ec.message());
        }
        return pv::ok();
    }

    void close() override {
        if (open_) {
            bool done = false;
            // The close handshake is attempted only while open and is bounded by kCloseWait;
            // abandon runs whether it finished or not.
            ws_.async_close(websocket::close_reason{}, [&](ErrorCode) { done = true; });
            const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
            ioc_->restart();
            while (!done && std::chrono::steady_clock::now() < deadline) {
                if (ioc_->run_one_until(deadline) == 0 && ioc_->stopped()) ioc_->restart();
            }
        }
        abandon();
    }

private:
    // Any stream other than the plain tcp_stream counts as TLS, which here is the ssl_stream
    // alias.
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    // Runs the context until no work is left (every operation here has a
    // time limit of its own).
    void drain() {
        ioc_->restart();
        // run() blocks until all outstanding operations complete, so this returns in bounded time
        // only because each has a deadline.
        ioc_->run();
    }

    void start_read() {
        reading_ = true;
        // The handler captures this; abandon makes it run before the object goes away.
        ws_.async_read(buffer_, [this](ErrorCode ec, std::size_t) {
            reading_ = false;
            RelayRead r;
            if (!ec) {
                if (ws_.got_binary()) {
                    r.kind = RelayRead::Kind::binary;
                    const auto bytes = buffer_.cdata();
                    const auto* p = static_cast<const std::uint8_t*>(bytes.data());
                    r.data.assign(p, p + bytes.size());
                }
                // The buffer is emptied after copying, so the next message starts from an empty
                // buffer.
                buffer_.consume(buffer_.size());
                // A text message leaves no result and clears reading_, so the next read_for starts
                // another read.
                if (r.kind == RelayRead::Kind::nothing) return;  // a text message: ignored
            } else if (ec == websocket::error::closed) {
                r.kind = RelayRead::Kind::closed;
                const auto code = static_cast<std::uint16_t>(ws_.reason().code);
                r.code = code == 0 ? kNoCode : code;
            } else if (ec == net::error::operation_aborted) {
                // Arrives when abandon closes the socket under the read; no result is recorded.
                return;  // the connection is being let go
            } else {
                r.kind = RelayRead::Kind::failed;
                r.error = ec.message();
            }
            result_ = std::move(r);
        });
    }

    // Closes the socket under every pending operation and lets their
    // handlers run, so that none outlives this object.
    void abandon() {
        open_ = false;
        ErrorCode ignored;
        // Closing the lowest socket makes every pending operation complete with an error.
        beast::get_lowest_layer(ws_).socket().close(ignored);
        ioc_->restart();
        // poll runs the handlers that are already ready; run_for then gives the rest up to
        // kCloseWait.
        ioc_->poll();
        ioc_->restart();
        ioc_->run_for(kCloseWait);
        reading_ = false;
    }

    std::unique_ptr<net::io_context> ioc_;
    std::unique_ptr<ssl::context> ctx_;
    websocket::stream<Stream> ws_;
    beast::flat_buffer buffer_;
    bool open_ = false;
    bool reading_ = false;
    // Holds one finished read from the handler until read_for hands it out.
    std::optional<RelayRead> result_;
};

using PlainLink = SocketLink<beast::tcp_stream>;
using TlsLink = SocketLink<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

pv::Result<std::unique_ptr<RelayLink>> open_relay_socket(const RelayAddress& address, std::string_view ticket,
                                                         const std::optional<std::string>& extra_ca) {
    // The ticket is checked before any network work, since it becomes a header value.
    if (!header_value_ok(ticket)) return pv::Error("invalid header value");
    // The concurrency hint of 1 matches the one thread that drives this connection.
    auto ioc = std::make_unique<net::io_context>(1);
    tcp::resolver resolver(*ioc);
    ErrorCode ec;
    auto found = resolver.resolve(address.host, address.port, ec);
    if (ec) return pv::Error(ec.message());
    if (found.empty()) return pv::Error("couldn't resolve " + address.host);
    // Only the first resolved endpoint is tried.
    const tcp::endpoint endpoint = found.begin()->endpoint();

    if (!address.tls) {
        // The raw pointer is taken before ioc is moved into the link, because the stream is built
        // on a reference to the same context.
        auto* raw = ioc.get();
        auto link = std::make_unique<PlainLink>(std::move(ioc), nullptr, *raw);
        PV_TRY(link->open(address, endpoint, ticket));
        return std::unique_ptr<RelayLink>(std::move(link));
    }
    auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
    ctx->set_default_verify_paths(ec);
    if (ec) return pv::Error("connecting to the relay: " + ec.message());
    // An empty path counts as not given; a given file adds to the system paths loaded above.
    if (extra_ca && !extra_ca->empty()) {
        ctx->load_verify_file(*extra_ca, ec);
        if (ec) return pv::Error("cannot read the relay CA file " + *extra_ca + ": " + ec.message());
    }
    auto* raw = ioc.get();
    auto* raw_ctx = ctx.get();
    auto link = std::make_unique<TlsLink>(std::move(ioc), std::move(ctx), *raw, *raw_ctx);
    PV_TRY(link->open(address, endpoint, ticket));
    return std::unique_ptr<RelayLink>(std::move(link));
}

}  // namespace mobile::host
