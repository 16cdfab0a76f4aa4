// [SECTION] the accept loop
// [SECTION] one client
// [SECTION] the answers
// [SECTION] streams
// The host's side of the session socket (see protocol.h for the lines).
#include <cerrno>
#include <thread>

#include "common/json/reader.h"
#include "model/pty_records.h"
#include "platform/process_info.h"
#include "pty/host_state.h"
#include "pty/line_reader.h"
#include "pty/protocol.h"

namespace pty::host {

namespace {

constexpr auto kAcceptRetry = std::chrono::milliseconds(100);  // after running out of descriptors

// [SECTION] streams

// `output`: the reply, the bytes that redraw the screen as it is, then every
// chunk of output as it comes, until the output ends, the client goes, or it
// falls so far behind that it is dropped.
void stream_output(const std::shared_ptr<HostState>& st, const platform::LocalStream& stream,
                   std::uint32_t pid) {
    auto queue = std::make_shared<OutputQueue>();
    {
        std::lock_guard lock(st->drain_mu);
        ++st->writers;
    }
    std::string first = ok_reply_line();
    {
        // Both locks, in the pump's order: the redraw and the first chunk that
        // follows it meet exactly, nothing missed and nothing twice.
        std::lock_guard screen(st->screen_mu);
        first += st->screen.redraw();
        std::lock_guard clients(st->clients_mu);
        if (st->output_ended)
            queue->close();
        else
            st->subscribers.push_back(Subscriber{pid, queue});
    }
    queue->set_interrupt([&stream] { stream.shutdown_both(); });
    bool ok = stream.write_all(first).ok();
    while (ok) {
        auto chunk = queue->pop();
        if (!chunk) break;
        ok = stream.write_all(**chunk).ok();
    }
    queue->clear_interrupt();
    queue->receiver_gone();  // the pump drops the entry with its next chunk
    std::lock_guard lock(st->drain_mu);
    --st->writers;
    st->drain_cv.notify_all();
}

// `input`: the reply, then every byte the client sends goes into the
// terminal's input, until the client closes or a read or write fails.
void stream_input(const std::shared_ptr<HostState>& st, const platform::LocalStream& stream,
                  LineReader& reader) {
    if (!stream.write_all(ok_reply_line()).ok()) return;
    std::string pending = reader.take_buffered();
    char buf[kInputChunk];
    for (;;) {
        if (!pending.empty()) {
            std::lock_guard lock(st->input_mu);
            if (!st->child.write_input(pending).ok()) return;
        }
        auto n = stream.read_some(buf, sizeof buf);
        if (!n.ok() || *n == 0) return;
        pending.assign(buf, *n);
    }
}

// [SECTION] the answers

// `stop`: kills the program's group and waits for its end; replies only once
// it has ended. The console lock is held throughout, so the end of the
// process cannot begin before the reply has gone.
void stop_program(const std::shared_ptr<HostState>& st, const platform::LocalStream& stream) {
    std::lock_guard lock(st->console_mu);
    if (!st->child.kill_group().ok()) return;
    if (!st->child.wait_exit_for(kStopWait)) return;  // "The child has not confirmed exiting"
    (void)stream.write_all(ok_reply_line());
}

void answer(const std::shared_ptr<HostState>& st, const platform::LocalStream& stream, LineReader& reader,
            const Request& req, std::uint32_t pid) {
    switch (req.op) {
        case Op::key:
        case Op::text: {
            if (!req.input.empty()) {
                std::lock_guard lock(st->input_mu);
                if (!st->child.write_input(req.input).ok()) return;
            }
            (void)stream.write_all(ok_reply_line());
            return;
        }
        case Op::input: stream_input(st, stream, reader); return;
        case Op::resize: {
            {
                std::lock_guard lock(st->console_mu);
                if (!st->console_closed)
                    (void)st->child.resize(req.size.rows, req.size.cols);  // its outcome is not reported
            }
            {
                std::lock_guard lock(st->screen_mu);
                st->screen.resize(req.size.rows, req.size.cols);
            }
            (void)stream.write_all(ok_reply_line());
            return;
        }
        case Op::output: stream_output(st, stream, pid); return;
        case Op::capture: {
            pv::json::Sorted reply = pv::json::Sorted::object();
            {
                std::lock_guard lock(st->screen_mu);
                reply["screen"] = st->screen.visible_text();
            }
            reply["ok"] = true;
            (void)stream.write_all(reply_line(reply));
            return;
        }
        case Op::info: {
            model::Info info;
            info.child_pid = static_cast<std::uint32_t>(st->child.pid());
            info.child_start = st->child_start;
            info.alive = !st->child.exited();
            if (auto facts = platform::process_info(info.child_pid)) info.child_tty = facts->tty;
            (void)stream.write_all(reply_line(info.to_reply()));
            return;
        }
        case Op::clients: {
            pv::json::Sorted pids = pv::json::Sorted::array();
            {
                std::lock_guard lock(st->clients_mu);
                for (const auto& sub : st->subscribers) pids.push_back(sub.pid);
            }
            pv::json::Sorted reply = pv::json::Sorted::object();
            reply["ok"] = true;
            reply["pids"] = std::move(pids);
            (void)stream.write_all(reply_line(reply));
            return;
        }
        case Op::stop: stop_program(st, stream); return;
    }
}

}  // namespace

// [SECTION] the accept loop

void accept_clients(std::shared_ptr<HostState> state, platform::LocalListener listener) {
    for (;;) {
        auto client = listener.accept();
        if (!client.ok()) {
            const int err = client.error().sys_errno;
            // Out of descriptors or memory for now: clients already served may
            // free some. Anything else ends the loop; connected clients go on.
            if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                std::this_thread::sleep_for(kAcceptRetry);
                continue;
            }
            return;
        }
        std::thread(serve_client, state, std::move(client).value()).detach();
    }
}

// [SECTION] one client

void serve_client(std::shared_ptr<HostState> state, platform::LocalStream stream) {
    // A client of another user, or one whose credentials cannot be read, is
    // closed before a byte of it is read.
    if (!stream.check_peer_user().ok()) return;
    auto peer = stream.peer();
    if (!peer.ok()) return;

    LineReader reader(stream);
    auto line = reader.read_line();
    if (!line.ok() || !pv::json::valid_utf8(*line)) return;
    auto req = read_request(*line);
    if (!req) {
        (void)stream.write_all(unknown_reply_line());
        return;
    }
    answer(state, stream, reader, *req, static_cast<std::uint32_t>(peer->pid));
}

}  // namespace pty::host
