/*
 * Drains the scanner channel one request at a time: each ScanRequest is visited into a Worker
 * handler that calls the scan source and posts exactly one answer to the loop channel. The thread
 * returns when the request channel closes or a post to the loop is not sent.
 */
#include "serve/scanner_thread.h"

#include <exception>

#include "runtime/spawn.h"

namespace serve {

namespace {

struct Worker {
    ScanSource& scanner;
    LoopSender& loop;
    std::vector<model::Agent> last;  // this thread's last scan; empty before the first

    bool handle(ScanRequest::Scan) {
        try {
            last = scanner.scan();
        } catch (...) {
            runtime::log_line("scan failed: {}", runtime::exception_text(std::current_exception()));
        }
        return loop.send(ServeMessage{ServeMessage::Scanned{last}}) == runtime::SendOutcome::sent;
    }

    bool handle(ScanRequest::History& h) {
        ServeMessage::HistoryDone done{std::move(h.request_id), std::move(h.agent.id), std::nullopt};
        for (const model::Agent& a : last) {
            if (a.id != done.agent_id) continue;
            // Only the first agent with that id is read. A read that throws leaves messages empty,
            // so the loop gets HistoryDone with none, as it would for an id it does not know.
            try {
                done.messages = scanner.history(a);
            } catch (...) {
                runtime::log_line("history of {} failed: {}", a.id,
                                  runtime::exception_text(std::current_exception()));
            }
            break;
        }
        return loop.send(ServeMessage{std::move(done)}) == runtime::SendOutcome::sent;
    }
};

}  // namespace

void scanner_thread(ScanReceiver requests, LoopSender loop, std::unique_ptr<ScanSource> scanner) {
    Worker w{*scanner, loop, {}};
    while (auto request = requests.recv()) {
        bool posted = std::visit([&](auto& r) { return w.handle(r); }, request->v);
        // A post that is not sent means the loop's end is gone, so nothing would read further
        // answers.
        if (!posted) return;
    }
}

}  // namespace serve
