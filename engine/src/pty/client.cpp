/*
 * Client side of the session host: connect reaches a session's local socket by name, retrying
 * while the host's queue of waiting clients is full, and checks the peer's user. request sends one
 * JSON line and reads one reply line, turning any reply without "ok": true into an error. The
 * remaining functions are one request each, for info, the screen, client pids or a key, while
 * type_text sends text and then Enter. Each call opens its own connection.
 */
#include "pty/client.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "common/json/reader.h"
#include "pty/line_reader.h"
#include "pty/pipe_name.h"
#include "pty/protocol.h"
#include "pty/session_alive.h"

namespace pty {

namespace {

using pv::json::NumKind;
using pv::json::Value;

pv::json::Sorted op_request(Op op) { return request_object(op); }

}  // namespace

pv::Result<platform::LocalStream> connect(std::string_view name) {
    // The name is checked before any socket path is built from it.
    if (!valid_session_name(name)) return pv::Error("invalid session name");
    // One deadline covers every attempt, not each one.
    const auto deadline = std::chrono::steady_clock::now() + kConnectDeadline;
    const std::filesystem::path path = pipe_path(name);
    for (;;) {
        // A full queue of waiting clients is waited out until the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The timeout is at least 1 ms, so an attempt made just past the deadline still gets a
        // positive one.
        auto stream = platform::LocalStream::connect(path, std::max(left, std::chrono::milliseconds(1)));
        if (stream.ok()) {
            // The host's identity comes from the socket itself.
            auto peer = stream->peer();
            // A peer that cannot be read fails the connect even though the socket opened.
            if (!peer.ok()) return pv::Error("Cannot identify the IPC server");
            PV_TRY(stream->check_peer_user());
            return stream;
        }
        // EAGAIN: every place in the host's queue of waiting clients is taken.
        const bool busy = stream.error().sys_errno == EAGAIN;
        if (!busy || std::chrono::steady_clock::now() >= deadline)
            return std::move(stream).error().context("the session has ended");
        std::this_thread::sleep_for(kConnectRetry);
    }
}

pv::Result<Value> request(std::string_view name, const pv::json::Sorted& req) {
    platform::LocalStream stream = PV_TRY(connect(name));
    PV_TRY(stream.write_all(pv::json::compact(req) + "\n"));
    LineReader reader(stream);
    auto line = reader.read_line();
    // A host that refused us may close with our request unread: the read
    // then fails (connection reset) instead of ending.
    if (!line.ok()) return std::move(line).error().context("the session didn't answer");
    // The line is checked for valid UTF-8 before it is parsed.
    if (!pv::json::valid_utf8(*line)) return pv::Error("stream did not contain valid UTF-8");
    auto reply = pv::json::parse(*line);
    if (!reply.ok()) return std::move(reply).error().context("the session didn't answer");
    // Only a boolean true counts: "ok": 1 or "ok": "true" is a refusal; find_last takes the last
    // of any duplicate keys.
    const Value* ok = reply->is_object() ? reply->find_last("ok") : nullptr;
    if (ok && ok->is_bool() && ok->as_bool()) return std::move(reply).value();
    const Value* message = reply->is_object() ? reply->find_last("message") : nullptr;
    // The host's message becomes the error text when it is a string; otherwise the refusal is
    // generic.
    if (message && message->is_string()) return pv::Error(message->as_string());
    return pv::Error("the session refused");
}

pv::Result<model::Info> info(std::string_view name) {
    Value reply = PV_TRY(request(name, op_request(Op::info)));
    return model::Info::from_value(reply);
}

pv::Result<std::string> screen(std::string_view name) {
    Value reply = PV_TRY(request(name, op_request(Op::capture)));
    // A missing or non-string "screen" gives an empty string, not an error.
    const Value* text = reply.find_last("screen");
    return text && text->is_string() ? text->as_string() : std::string();
}

pv::Result<std::vector<std::uint32_t>> client_pids(std::string_view name) {
    Value reply = PV_TRY(request(name, op_request(Op::clients)));
    std::vector<std::uint32_t> out;
    const Value* pids = reply.find_last("pids");
    // A missing or non-array "pids" gives an empty list; entries that are not unsigned integers
    // are skipped.
    if (!pids || !pids->is_array()) return out;
    for (const auto& v : pids->items())
        if (v.is_number() && v.num_kind() == NumKind::U64)
            out.push_back(static_cast<std::uint32_t>(v.as_u64()));
    return out;
}

pv::Status send_key(std::string_view name, std::string_view text) {
    pv::json::Sorted req = op_request(Op::key);
    req["bytes"] = text;
    PV_TRY(request(name, req));
    return pv::ok();
}

pv::Status type_text(std::string_view name, std::string_view text) {
    pv::json::Sorted req = op_request(Op::text);
    req["text"] = text;
    PV_TRY(request(name, req));
    // The text and Enter go as two requests with kEnterDelay between them, Enter as a carriage
    // return.
    std::this_thread::sleep_for(kEnterDelay);
    auto enter = send_key(name, "\r");
    if (!enter.ok())
        return pv::Error("the text went in but Enter didn't (" + enter.error().full_text() + ")");
    return pv::ok();
}

}  // namespace pty
