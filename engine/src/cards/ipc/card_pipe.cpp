#include "cards/ipc/card_pipe.h"

#include <cerrno>
#include <chrono>
#include <thread>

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

std::atomic<int> g_active{0};

Sorted failure(const pv::Error& e) {
    Sorted reply = Sorted::object();
    reply["message"] = e.full_text();
    reply["ok"] = false;
    return reply;
}

std::string hex(const pv::Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

void accept_loop(platform::LocalListener listener, std::shared_ptr<CardStore> store) {
    for (;;) {
        pv::Result<platform::LocalStream> client = listener.accept();
        if (!client.ok()) {
            // Passing failures (no descriptors left for a moment, a network
            // buffer shortage) never end the loop; a pause keeps it from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        spawn_client_handler(store, std::move(*client));
    }
}

}  // namespace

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
        if (listener.error().sys_errno == EADDRINUSE)
            return std::move(listener.error()).context("another Pyrvane engine is serving cards");
        return std::move(listener.error());
    }
    runtime::spawn_thread("card pipe", [l = std::move(*listener), s = std::move(store)]() mutable {
        accept_loop(std::move(l), std::move(s));
    });
    return pv::ok();
}

pv::Status serve_pipe(std::shared_ptr<CardStore> store) {
    return serve_pipe(std::move(store), platform::socket_dir(), pipe_name());
}

void spawn_client_handler(std::shared_ptr<CardStore> store, platform::LocalStream stream) {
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
        platform::LocalStream client = std::move(stream);
        // A client of another user is closed unread and unanswered.
        if (!client.check_peer_user().ok()) return;
        const Sorted reply = handle_connection(*store, client);
        (void)client.write_all(pv::json::compact(reply) + "\n");
        store.reset();
    }
}

Sorted handle_connection(CardStore& store, const platform::LocalStream& stream) {
    std::string line;
    char buf[8192];
    while (line.size() < kMaxRequestBytes + 1) {
        const std::size_t want = std::min(sizeof buf, kMaxRequestBytes + 1 - line.size());
        pv::Result<std::size_t> got = stream.read_some(buf, want);
        if (!got.ok()) return failure(got.error());
        if (*got == 0) break;
        const std::string_view chunk(buf, *got);
        const std::size_t lf = chunk.find('\n');
        if (lf != std::string_view::npos) {
            line.append(chunk.substr(0, lf + 1));
            break;
        }
        line.append(chunk);
    }
    if (!pv::json::valid_utf8(line)) return failure(pv::Error("stream did not contain valid UTF-8"));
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
    PV_TRY(stream->write_all(pv::json::compact(request) + "\n"));
    std::string line;
    char buf[8192];
    for (;;) {
        const std::size_t got = PV_TRY(stream->read_some(buf, sizeof buf));
        if (got == 0) break;
        const std::string_view chunk(buf, got);
        const std::size_t lf = chunk.find('\n');
        line.append(chunk.substr(0, lf == std::string_view::npos ? chunk.size() : lf + 1));
        if (lf != std::string_view::npos) break;
    }
    if (!pv::json::valid_utf8(line)) return pv::Error("stream did not contain valid UTF-8");
    pv::Result<pv::json::Value> value = pv::json::parse(line);
    if (!value.ok()) return std::move(value.error()).context("Pyrvane didn't answer");
    return value;
}

pv::Result<pv::json::Value> send_request(const Sorted& request) {
    return send_request(request, platform::socket_path(platform::socket_dir(), pipe_name()));
}

}  // namespace cards::ipc
