#include "mcp/json_rpc.h"

#include <unistd.h>

#include <cerrno>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/json/reader.h"
#include "runtime/spawn.h"

namespace mcp {

// [SECTION] Messages

Reply Reply::ok(Sorted result) { return Reply{std::move(result), {}}; }

Reply Reply::fail(int code, std::string message, std::optional<Sorted> data) {
    return Reply{std::nullopt, RpcError{code, std::move(message), std::move(data)}};
}

Sorted response_message(const Sorted& id, const Reply& reply) {
    Sorted m = Sorted::object();
    m["jsonrpc"] = "2.0";
    m["id"] = id;
    if (reply.result) {
        m["result"] = *reply.result;
    } else {
        Sorted e = Sorted::object();
        e["code"] = reply.error.code;
        e["message"] = reply.error.message;
        if (reply.error.data) e["data"] = *reply.error.data;
        m["error"] = std::move(e);
    }
    return m;
}

Sorted request_message(const Sorted& id, std::string_view method, const Sorted& params) {
    Sorted m = notification_message(method, params);
    m["id"] = id;
    return m;
}

Sorted notification_message(std::string_view method, const Sorted& params) {
    Sorted m = Sorted::object();
    m["jsonrpc"] = "2.0";
    m["method"] = std::string(method);
    if (!params.is_null()) m["params"] = params;
    return m;
}

namespace {

using pv::json::Value;

// A message as read from one line.
struct Parsed {
    enum class Kind : std::uint8_t { Request, Notification, Response, Invalid } kind = Kind::Invalid;
    Incoming incoming;  // for a request or notification
    Sorted id;          // the id when one could be read, else null
    Reply reply;        // for a response
};

bool is_id(const Value& v) {
    if (v.is_string()) return true;
    return v.is_number() && v.num_kind() != pv::json::NumKind::F64;
}

Parsed classify(const Value& v) {
    Parsed p;
    if (!v.is_object()) return p;
    const Value* id = v.find_last("id");
    if (id != nullptr && is_id(*id)) p.id = pv::json::to_sorted(*id);
    const Value* version = v.find_last("jsonrpc");
    if (version == nullptr || !version->is_string() || version->as_string() != "2.0") return p;
    const Value* method = v.find_last("method");
    if (method != nullptr) {
        if (!method->is_string()) return p;
        const Value* params = v.find_last("params");
        if (params != nullptr && !params->is_object() && !params->is_array()) return p;
        if (id != nullptr && !is_id(*id)) return p;
        p.incoming.method = method->as_string();
        p.incoming.id = p.id;
        if (params != nullptr) p.incoming.params = pv::json::to_sorted(*params);
        p.kind = id == nullptr ? Parsed::Kind::Notification : Parsed::Kind::Request;
        return p;
    }
    const Value* result = v.find_last("result");
    const Value* error = v.find_last("error");
    if (id == nullptr || !is_id(*id) || (result == nullptr) == (error == nullptr)) return p;
    if (result != nullptr) {
        p.reply = Reply::ok(pv::json::to_sorted(*result));
    } else {
        if (!error->is_object()) return p;
        const Value* code = error->find_last("code");
        const Value* message = error->find_last("message");
        if (code == nullptr || !code->is_number() || code->num_kind() == pv::json::NumKind::F64) return p;
        std::optional<Sorted> data;
        if (const Value* d = error->find_last("data")) data = pv::json::to_sorted(*d);
        p.reply = Reply::fail(static_cast<int>(code->num_kind() == pv::json::NumKind::U64
                                                   ? static_cast<std::int64_t>(code->as_u64())
                                                   : code->as_i64()),
                              message != nullptr && message->is_string() ? message->as_string() : "",
                              std::move(data));
    }
    p.kind = Parsed::Kind::Response;
    return p;
}

pv::Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return pv::Error::from_errno("writing a message");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return pv::ok();
}

}  // namespace

// [SECTION] Shared state

// What answering one long request holds, let go of before the request stops
// counting as in progress.
struct LongRequest {
    std::shared_ptr<Handler> handler;
    Incoming request;
    std::string key;  // the compact text of its id
    std::stop_token cancel;
};

struct Connection::Shared {
    int in_fd = -1;
    int out_fd = -1;

    std::mutex write_mutex;  // held for each whole line written

    // Long requests in progress, by the compact text of their ids.
    struct Running {
        std::stop_source stop;   // raised by cancel
        bool cancelled = false;  // the answer is then not written
    };
    mutable std::mutex running_mutex;
    std::map<std::string, Running> running;
    // Long requests answered whose threads are not done yet (writing the
    // answer, letting go of the request and the handler); under running_mutex.
    std::size_t finishing = 0;

    // Long requests waiting for a thread, in arrival order, and the threads
    // answering them; under queue_mutex.
    std::mutex queue_mutex;
    std::deque<std::unique_ptr<LongRequest>> queued;
    std::size_t threads = 0;
    std::size_t max_threads = kLongRequestThreads;

    // Our calls waiting for their answers, by id.
    std::mutex calls_mutex;
    std::map<std::int64_t, std::promise<pv::Result<Reply>>> calls;
    std::int64_t next_call_id = 1;
    bool ended = false;  // the input ended: new calls fail at once

    pv::Status write(const Sorted& message) {
        const std::string line = pv::json::compact(message) + "\n";
        std::lock_guard lock(write_mutex);
        return write_all(out_fd, line);
    }

    void answer(const Sorted& id, const Reply& reply) { (void)write(response_message(id, reply)); }

    // Ends the long request `key` with its reply, written unless it was
    // cancelled. It stays in progress until `let_go`.
    void settle(const std::string& key, const Sorted& id, const Reply& reply) {
        bool cancelled = false;
        {
            std::lock_guard lock(running_mutex);
            auto it = running.find(key);
            if (it != running.end()) {
                cancelled = it->second.cancelled;
                running.erase(it);
            }
            ++finishing;
        }
        if (!cancelled) answer(id, reply);
    }

    // A settled long request's thread holds nothing of it any more.
    void let_go() {
        std::lock_guard lock(running_mutex);
        --finishing;
    }

    void settle_call(const Sorted& id, Reply reply) {
        if (!id.is_number_integer()) return;
        std::lock_guard lock(calls_mutex);
        auto it = calls.find(id.get<std::int64_t>());
        if (it == calls.end()) return;
        it->second.set_value(std::move(reply));
        calls.erase(it);
    }

    void end_calls() {
        std::lock_guard lock(calls_mutex);
        ended = true;
        for (auto& [id, promise] : calls) promise.set_value(pv::Error("the connection ended"));
        calls.clear();
    }
};

// [SECTION] Dispatch

namespace {

// The handler's answer; an exception that escapes it is an internal error.
Reply guarded_answer(const LongRequest& work) {
    try {
        return work.handler->answer(work.request, work.cancel);
    } catch (...) {
        return Reply::fail(kInternalError, "Internal error");
    }
}

// The body of one long-request thread: answers waiting requests in turn and
// ends when none is left.
void answer_in_turn(const std::shared_ptr<Connection::Shared>& shared) {
    for (;;) {
        std::unique_ptr<LongRequest> next;
        {
            std::lock_guard lock(shared->queue_mutex);
            if (shared->queued.empty()) {
                --shared->threads;
                return;
            }
            next = std::move(shared->queued.front());
            shared->queued.pop_front();
        }
        {
            const std::unique_ptr<LongRequest> mine = std::move(next);
            // One cancelled while it waited is settled unanswered, never run.
            const Reply reply = mine->cancel.stop_requested() ? Reply::fail(kInternalError, "cancelled")
                                                              : guarded_answer(*mine);
            shared->settle(mine->key, mine->request.id, reply);
        }
        // Counted in progress until here: the owner may close the output, or
        // end, once nothing is in progress.
        shared->let_go();
    }
}

void dispatch_request(const std::shared_ptr<Connection::Shared>& shared,
                      const std::shared_ptr<Handler>& handler, Incoming request) {
    if (!handler->runs_long(request)) {
        shared->answer(request.id, handler->answer(request, std::stop_token()));
        return;
    }
    const std::string key = pv::json::compact(request.id);
    std::stop_token token;
    {
        std::lock_guard lock(shared->running_mutex);
        auto [it, fresh] = shared->running.try_emplace(key);
        if (!fresh) {
            shared->answer(request.id, Reply::fail(kInvalidRequest, "Request id already in use"));
            return;
        }
        token = it->second.stop.get_token();
    }
    {
        std::lock_guard lock(shared->queue_mutex);
        shared->queued.push_back(
            std::make_unique<LongRequest>(LongRequest{handler, std::move(request), key, std::move(token)}));
        if (shared->threads >= shared->max_threads) return;
        ++shared->threads;
    }
    if (runtime::try_spawn_thread("request", [shared] { answer_in_turn(shared); })) return;
    // No thread: with none left to answer them, the waiting requests fail.
    std::deque<std::unique_ptr<LongRequest>> failed;
    {
        std::lock_guard lock(shared->queue_mutex);
        if (--shared->threads > 0) return;
        failed.swap(shared->queued);
    }
    for (const std::unique_ptr<LongRequest>& w : failed) {
        shared->settle(w->key, w->request.id, Reply::fail(kInternalError, "Internal error"));
        shared->let_go();
    }
}

}  // namespace

Connection::Connection(int in_fd, int out_fd, std::size_t long_threads)
    : shared_(std::make_shared<Shared>()) {
    shared_->in_fd = in_fd;
    shared_->out_fd = out_fd;
    shared_->max_threads = long_threads > 0 ? long_threads : 1;
}

Connection::~Connection() = default;

pv::Status Connection::run(std::shared_ptr<Handler> handler) {
    std::string buf;
    std::size_t scanned = 0;  // bytes of buf already searched for a line feed
    bool skipping = false;    // inside a line too long to keep
    char chunk[65536];
    pv::Status outcome;

    auto take_line = [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) return;
        if (!pv::json::valid_utf8(line)) {
            shared_->answer(nullptr, Reply::fail(kParseError, "Parse error"));
            return;
        }
        pv::Result<Value> v = pv::json::parse(line);
        if (!v.ok()) {
            shared_->answer(nullptr, Reply::fail(kParseError, "Parse error"));
            return;
        }
        if (v->is_array()) {
            shared_->answer(nullptr, Reply::fail(kInvalidRequest, "Batches are not supported"));
            return;
        }
        Parsed p = classify(*v);
        switch (p.kind) {
            case Parsed::Kind::Request: dispatch_request(shared_, handler, std::move(p.incoming)); break;
            case Parsed::Kind::Notification: handler->notified(p.incoming, *this); break;
            case Parsed::Kind::Response: shared_->settle_call(p.id, std::move(p.reply)); break;
            case Parsed::Kind::Invalid:
                shared_->answer(p.id, Reply::fail(kInvalidRequest, "Invalid Request"));
                break;
        }
    };

    for (;;) {
        const ssize_t n = ::read(shared_->in_fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            outcome = pv::Error::from_errno("reading messages");
            break;
        }
        if (n == 0) {
            if (!skipping) take_line(buf);
            break;
        }
        buf.append(chunk, static_cast<std::size_t>(n));
        for (;;) {
            const std::size_t lf = buf.find('\n', scanned);
            if (lf == std::string::npos) {
                scanned = buf.size();
                if (buf.size() >= kMaxLineBytes) {
                    // Too long: answered once, the rest of it dropped unread.
                    if (!skipping) shared_->answer(nullptr, Reply::fail(kParseError, "Parse error"));
                    skipping = true;
                    buf.clear();
                    scanned = 0;
                }
                break;
            }
            if (!skipping) take_line(std::string_view(buf).substr(0, lf));
            skipping = false;
            buf.erase(0, lf + 1);
            scanned = 0;
        }
    }
    shared_->end_calls();
    return outcome;
}

bool Connection::cancel(const Sorted& id) {
    std::lock_guard lock(shared_->running_mutex);
    auto it = shared_->running.find(pv::json::compact(id));
    if (it == shared_->running.end()) return false;
    it->second.cancelled = true;
    it->second.stop.request_stop();
    return true;
}

std::size_t Connection::in_progress() const {
    std::lock_guard lock(shared_->running_mutex);
    return shared_->running.size() + shared_->finishing;
}

pv::Status Connection::notify(std::string_view method, const Sorted& params) {
    return shared_->write(notification_message(method, params));
}

pv::Result<Reply> Connection::call(std::string_view method, const Sorted& params,
                                   std::chrono::milliseconds within) {
    std::int64_t id = 0;
    std::future<pv::Result<Reply>> answer;
    {
        std::lock_guard lock(shared_->calls_mutex);
        if (shared_->ended) return pv::Error("the connection ended");
        id = shared_->next_call_id++;
        answer = shared_->calls[id].get_future();
    }
    // Whether the call was still waiting (its promise is then dropped unset).
    auto forget = [&] {
        std::lock_guard lock(shared_->calls_mutex);
        return shared_->calls.erase(id) > 0;
    };
    pv::Status sent = shared_->write(request_message(id, method, params));
    if (!sent.ok()) {
        forget();
        return std::move(sent).error();
    }
    if (answer.wait_for(within) != std::future_status::ready && forget())
        return pv::Error("no answer within " + std::to_string(within.count()) + " ms");
    return answer.get();
}

pv::Status Connection::write(const Sorted& message) { return shared_->write(message); }

}  // namespace mcp
