/*
 * Serves the card pipe and is also its client. serve_pipe opens the listener, lists it in
 * g_servers and runs accept_loop on its own thread. Each accepted stream takes a place in g_active
 * through spawn_client_handler and is served on a thread of its own, where handle_connection reads
 * one line and serve_connection writes one reply. stop_serving marks each listed server stopping,
 * shuts its listener down and waits for the accept thread to drop it. send_request writes one
 * compact JSON line and parses the line that comes back.
 */
#include "cards/ipc/card_pipe.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cards/card_ops.h"
#include "common/json/reader.h"
#include "common/sha256.h"
#include "common/utf8.h"
#include "model/card_op.h"
#include "platform/support.h"
#include "runtime/spawn.h"

namespace cards::ipc {
namespace {

using pv::json::Sorted;

// Places taken: raised in spawn_client_handler, lowered by Lower when serve_connection ends.
std::atomic<int> g_active{0};

// One pipe being served: its listener, until the accept thread ends.
struct PipeServer {
    // mu guards listener and stopping together, so stop_serving's setting of stopping and the
    // accept thread's check of it cannot interleave; cv signals the listener's reset.
    std::mutex mu;
    std::condition_variable cv;
    std::optional<platform::LocalListener> listener;  // guarded by mu; reset by the accept thread as it ends
    bool stopping = false;                            // guarded by mu
};

// Every pipe this process serves (in tests, several).
std::mutex g_servers_mu;
std::vector<std::shared_ptr<PipeServer>> g_servers;  // guarded by g_servers_mu

Sorted failure(const pv::Error& e) {
    Sorted reply = Sorted::object();
    reply["message"] = e.full_text();
    reply["ok"] = false;
    return reply;
}

// Two lower-case digits per byte, high nibble first: 0xA7 gives "a7", so a 32-byte digest gives 64
// characters.
std::string hex(const pv::Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

void accept_loop(std::shared_ptr<PipeServer> server, std::shared_ptr<CardStore> store) {
    // Only this thread accepts; the listener stays in place until it ends.
    const platform::LocalListener& listener = *server->listener;
    for (;;) {
        pv::Result<platform::LocalStream> client = listener.accept();
        // A failed accept ends the loop only once stopping is set; stop_serving sets it before the
        // shutdown, so the accept that the shutdown breaks finds it set.
        if (!client.ok()) {
            std::lock_guard lock(server->mu);
            if (server->stopping) break;
        }
        if (!client.ok()) {
            // Passing failures (no descriptors left for a moment, a network
            // buffer shortage) never end the loop; a pause keeps it from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        spawn_client_handler(store, std::move(*client));
    }
    // The socket file and its lock file go with the listener.
    std::lock_guard lock(server->mu);
    // stop_serving waits, under mu, for exactly this reset before it counts the thread as ended.
    server->listener.reset();
    server->cv.notify_all();
}

}  // namespace

// Only ASCII A to Z are lowered, so "/X/Cards" and "/x/cards" give the same name, while other
// letters keep their case.
std::string pipe_name(const std::filesystem::path& support_dir) {
    std::string path = pv::utf8_lossy(cards_dir(support_dir).string());
    for (char& c : path)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return "pyrvane-cards-" + hex(pv::sha256(path));
}

std::string pipe_name() { return pipe_name(platform::support_dir()); }

pv::Status serve_pipe(std::shared_ptr<CardStore> store, const std::filesystem::path& socket_dir,
                      const std::string& name) {
    pv::Result<platform::LocalListener> listener = platform::LocalListener::listen_first(socket_dir, name);
    if (!listener.ok()) {
        // EADDRINUSE is taken as another engine listening on the name and gets that context over
        // the system's error.
        if (listener.error().sys_errno == EADDRINUSE)
            return std::move(listener.error()).context("another Pyrvane engine is serving cards");
        return std::move(listener.error());
    }
    auto server = std::make_shared<PipeServer>();
    server->listener.emplace(std::move(*listener));
    {
        std::lock_guard lock(g_servers_mu);
        g_servers.push_back(server);
    }
    runtime::spawn_thread("card pipe", [server, s = std::move(store)]() mutable {
        accept_loop(std::move(server), std::move(s));
    });
    return pv::ok();
}

bool stop_serving(std::chrono::steady_clock::time_point deadline) {
    std::vector<std::shared_ptr<PipeServer>> servers;
    {
        std::lock_guard lock(g_servers_mu);
        servers.swap(g_servers);
    }
    bool all = true;
    for (const std::shared_ptr<PipeServer>& server : servers) {
        std::unique_lock lock(server->mu);
        // Set under mu before the shutdown, so the accept failure the shutdown causes is read as
        // the end, not paused on and retried.
        server->stopping = true;
        if (server->listener) server->listener->shutdown();
        // The wait is written before `&& all`, so a server that timed out does not skip the waits
        // for the rest; all servers share one deadline.
        all = server->cv.wait_until(lock, deadline, [&] { return !server->listener; }) && all;
    }
    return all;
}

pv::Status serve_pipe(std::shared_ptr<CardStore> store) {
    return serve_pipe(std::move(store), platform::socket_dir(), pipe_name());
}

void spawn_client_handler(std::shared_ptr<CardStore> store, platform::LocalStream stream) {
    // The value before the increment decides: with 32 taken it returns 32, the place goes back and
    // the stream closes as it is destroyed.
    if (g_active.fetch_add(1) >= kMaxConnections) {
        g_active.fetch_sub(1);
        return;  // the stream closes here, unanswered
    }
    runtime::spawn_thread("card connection", [s = std::move(store), st = std::move(stream)]() mutable {
        serve_connection(std::move(s), std::move(st));
    });
}

int active_connections() { return g_active.load(); }

void serve_connection(std::shared_ptr<CardStore> store, platform::LocalStream stream) {
    struct Lower {
        ~Lower() { g_active.fetch_sub(1); }
    } lower;
    {
        const auto deadline = std::chrono::steady_clock::now() + kRequestLineLimit;
        // client lives in this block, so it closes, and on a served connection the store reference
        // drops, before Lower, declared first, gives the place back.
        platform::LocalStream client = std::move(stream);
        // A client of another user is closed unread and unanswered.
        if (!client.check_peer_user().ok()) return;
        const std::optional<Sorted> reply = handle_connection(*store, client, deadline);
        if (reply) (void)client.write_all(pv::json::compact(*reply) + "\n");
        store.reset();
    }
}

std::optional<Sorted> handle_connection(CardStore& store, const platform::LocalStream& stream,
                                        std::chrono::steady_clock::time_point deadline) {
    std::string line;
    char buf[8192];
    // Reading stops one byte past the limit, so a 65,537-byte line is caught as too long rather
    // than cut to fit.
    while (line.size() < kMaxRequestBytes + 1) {
        // Rounded up, so 0.4 ms left waits 1 ms instead of giving up; with no time left or no byte
        // in time, no reply is sent.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !stream.wait_readable(left)) return std::nullopt;
        const std::size_t want = std::min(sizeof buf, kMaxRequestBytes + 1 - line.size());
        pv::Result<std::size_t> got = stream.read_some(buf, want);
        if (!got.ok()) return failure(got.error());
        if (*got == 0) break;
        const std::string_view chunk(buf, *got);
        const std::size_t lf = chunk.find('\n');
        // Bytes after the first line feed are dropped: a chunk "ab\ncd" appends "ab\n".
        if (lf != std::string_view::npos) {
            line.append(chunk.substr(0, lf + 1));
            break;
        }
        line.append(chunk);
    }
    if (!pv::json::valid_utf8(line)) return failure(pv::Error("stream did not contain valid UTF-8"));
    // An empty line (the client closed at once), more than the limit, or no final line feed all
    // fail the same way.
    if (line.empty() || line.size() > kMaxRequestBytes || line.back() != '\n')
        return failure(pv::Error("request too long or cut off"));
    pv::Result<model::CardsPipeRequest> request = model::CardsPipeRequest::from_line(line);
    if (!request.ok()) return failure(request.error());
    pv::Result<Sorted> reply = handle_op(store, request->launch, request->key, request->op);
    if (!reply.ok()) return failure(reply.error());
    (*reply)["ok"] = true;
    return std::move(*reply);
}

pv::Result<pv::json::Value> send_request(const Sorted& request, const std::filesystem::path& socket_path) {
    pv::Result<platform::LocalStream> stream = platform::LocalStream::connect(socket_path);
    if (!stream.ok()) return std::move(stream.error()).context("Pyrvane isn't running");
    PV_TRY(stream->check_peer_user());
    // A server that closes the connection unanswered (it is serving all it
    // can) fails the write or the read: that is its not answering.
    if (pv::Status sent = stream->write_all(pv::json::compact(request) + "\n"); !sent.ok())
        return std::move(sent).error().context(std::string(kNoAnswer));
    std::string line;
    char buf[8192];
    // Reads to the first line feed or end of stream; a reply closed without its line feed still
    // goes to the parser.
    for (;;) {
        pv::Result<std::size_t> got = stream->read_some(buf, sizeof buf);
        if (!got.ok()) return std::move(got).error().context(std::string(kNoAnswer));
        if (*got == 0) break;
        const std::string_view chunk(buf, *got);
        const std::size_t lf = chunk.find('\n');
        line.append(chunk.substr(0, lf == std::string_view::npos ? chunk.size() : lf + 1));
        if (lf != std::string_view::npos) break;
    }
    if (!pv::json::valid_utf8(line)) return pv::Error("stream did not contain valid UTF-8");
    pv::Result<pv::json::Value> value = pv::json::parse(line);
    if (!value.ok()) return std::move(value.error()).context(std::string(kNoAnswer));
    return value;
}

pv::Result<pv::json::Value> send_request(const Sorted& request) {
    return send_request(request, platform::socket_path(platform::socket_dir(), pipe_name()));
}

}  // namespace cards::ipc
