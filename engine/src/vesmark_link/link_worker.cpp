/*
 * Runs the core link worker. A single Worker, owned by one spawned thread, loops forever: it
 * drains requests from the channel, polls a pairing in progress, and re-reads the run file and
 * node listing when next_refresh_ is due. It alone holds the CoreClient (client_) and the pending
 * pairing, and it publishes results only through update(), which edits the shared LinkStatus under
 * its mutex. Resetting client_ forces a reconnect, since refresh() connects whenever there is no
 * client or the run file's instance id has changed. start() creates the record and channel, then
 * moves the receiver into the thread.
 */
#include "vesmark_link/link_worker.h"

#include <thread>

#include "common/folders.h"
#include "common/random_uuid.h"
#include "runtime/event_writer.h"
#include "runtime/spawn.h"
#include "vesmark_link/core_commands.h"
#include "vesmark_link/saved_identity.h"

namespace vesmark_link {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A fresh client id: a version 4 UUID, hyphenated, lower case.
std::string new_client_id() {
    std::string hex = pv::random_uuid_hex();
    // Inserting in ascending order accounts for the dashes already added: positions 8, 13, 18 and
    // 23 turn 32 hex digits into groups of 8-4-4-4-12.
    for (std::size_t at : {8u, 13u, 18u, 23u}) hex.insert(at, 1, '-');
    return hex;
}

void remove_identity(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);  // a failure is ignored
}

class Worker {
public:
    // next_refresh_ starts at now, so the first pass refreshes at once.
    Worker(std::shared_ptr<LinkShared> shared, runtime::Receiver<LinkRequest> rx, LinkOptions options)
        : shared_(std::move(shared)),
          rx_(std::move(rx)),
          opt_(std::move(options)),
          next_refresh_(Clock::now()) {}

    void run() {
        for (;;) {
            // The flag is checked once per pass, so a stop takes effect after at most one pass and
            // its sleep.
            if (opt_.stop && opt_.stop->load()) return;
            // The three steps are guarded separately, so a throw in one still lets the later steps
            // run in the same pass.
            guarded([&] {
                while (auto request = rx_.try_recv()) handle(*request);
            });
            guarded([&] {
                // While the client is dropped, a pending pairing simply waits; the give-up time is
                // checked only when a poll fails.
                if (pending_ && client_) poll();
            });
            guarded([&] {
                if (Clock::now() >= next_refresh_) refresh();
            });
            std::this_thread::sleep_for(kPass);
        }
    }

private:
    struct Pending {
        std::string client_id;
        std::string request_id;
        Clock::time_point started;
    };

    // A step that throws leaves the worker running; the client is dropped,
    // so the next refresh starts over.
    template <class F>
    void guarded(F step) {
        try {
            step();
        } catch (...) {
            // With the client dropped, the next refresh reconnects from the run file.
            client_.reset();
            // The logging has its own catch, so a failing log line cannot escape and end the
            // thread.
            try {
                runtime::log_line("core link: {}", runtime::exception_text(std::current_exception()));
            } catch (...) {
            }
        }
    }

    template <class F>
    void update(F change) {
        std::lock_guard lock(shared_->mu);
        change(shared_->status);
    }

    static void clear_listing(LinkStatus& s) {
        s.paired = false;
        s.nodes.clear();
        s.agent_count = 0;
    }

    void handle(LinkRequest& request) {
        // Each request kind is dispatched to its overload of on().
        std::visit([&](auto& r) { on(r); }, request.v);
    }

    void on(LinkRequest::Pair&) {
        if (!client_) {
            update([](LinkStatus& s) { s.message = std::string(kOpenDesktopText); });
            return;
        }
        auto saved = load_identity(opt_.identity_file);
        // A saved id is reused so the core sees the same client; a new id is saved only once the
        // pairing is approved.
        const std::string id = saved ? saved->client_id : new_client_id();
        auto started = pair_request(*client_, id);
        if (!started.ok()) {
            pending_.reset();
            update([&](LinkStatus& s) { s.message = started.error().full_text(); });
            return;
        }
        // A new Pair replaces any pairing already pending.
        pending_ = Pending{id, started->request_id, Clock::now()};
        update([&](LinkStatus& s) {
            s.status = std::string(kPairing);
            s.pairing_code = started->code;
            s.message.reset();
        });
    }

    void on(LinkRequest::CancelPair&) {
        pending_.reset();
        // Only the code is cleared here; the status word leaves kPairing at the next refresh,
        // which reads pending_.
        update([](LinkStatus& s) { s.pairing_code.reset(); });
    }

    void on(LinkRequest::Forget&) {
        remove_identity(opt_.identity_file);
        client_.reset();
        // The next pass refreshes at once and connects without the deleted identity.
        next_refresh_ = Clock::now();
    }

    void on(LinkRequest::Deliver& d) {
        // Claiming before any other step means a delivery withdrawn while queued reaches neither
        // the core nor the reply channel.
        if (!d.claim || !d.claim->claim()) return;  // withdrawn: never sent, no reply
        if (!client_) {
            d.reply.send(pv::Error(std::string(kNotRunningText)));
            return;
        }
        auto sent = bus_mutate(*client_, d.node, d.text);
        if (sent.ok())
            d.reply.send(std::move(sent));
        else
            d.reply.send(pv::Error(sent.error().full_text()));
    }

    void on(LinkRequest::Focus& f) {
        if (!client_) {
            f.reply.send(pv::Status(pv::Error(std::string(kNotRunningText))));
            return;
        }
        pv::Status shown = ui_command(*client_, f.node, opt_.opener);
        f.reply.send(shown.ok() ? pv::ok() : pv::Status(pv::Error(shown.error().full_text())));
    }

    void poll() {
        Pending& p = *pending_;
        auto polled = pair_poll(*client_, p.client_id, p.request_id);
        if (!polled.ok()) {
            // Failing polls are ignored until kPairingGiveUp has passed since the request: a
            // failure at 100 s is ignored, one at 151 s ends the pairing.
            if (Clock::now() - p.started > kPairingGiveUp) {
                pending_.reset();
                update([&](LinkStatus& s) {
                    s.pairing_code.reset();
                    s.message = polled.error().full_text();
                });
            }
            return;
        }
        // An approval that carries no credential, or any other state word, leaves the pairing
        // pending to be polled again.
        if (polled->state == "approved" && polled->credential) {
            model::Saved saved{p.client_id, *polled->credential};
            (void)save_identity(opt_.identity_file, saved);  // a failed write is ignored
            pending_.reset();
            // Dropping the client and refreshing at once reconnects with the identity just saved.
            client_.reset();
            update([](LinkStatus& s) {
                s.pairing_code.reset();
                s.message.reset();
            });
            next_refresh_ = Clock::now();
        } else if (polled->state == "denied" || polled->state == "expired") {
            const bool denied = polled->state == "denied";
            pending_.reset();
            update([&](LinkStatus& s) {
                s.pairing_code.reset();
                s.message = std::string(denied ? kDeclinedText : kExpiredText);
            });
        }
    }

    std::chrono::milliseconds refresh_period() const {
        // With no client the cost counts as 1.
        const std::uint64_t cost = client_ ? client_->list_cost : 1;
        // A list cost of 20 gives 4 s; a cost of 5 gives 1 s, which is raised to the 3 s minimum.
        return std::max<std::chrono::milliseconds>(kMinRefresh,
                                                   kRefreshPerCanvas * static_cast<std::int64_t>(cost));
    }

    void refresh() {
        const auto now = Clock::now();
        std::optional<CoreRun> run = read_run_file(opt_.run_dir);
        if (!run) {
            client_.reset();
            std::error_code ec;
            // A missing run folder reads as not installed; an error from exists also yields false
            // and counts the same way.
            const bool installed = fs::exists(opt_.run_dir, ec);
            update([&](LinkStatus& s) {
                s.status = std::string(installed ? kNotRunning : kNotInstalled);
                clear_listing(s);
                s.core_version.reset();
            });
            next_refresh_ = now + kMinRefresh;
            return;
        }
        // A changed instance id means the core has restarted, so the old client is replaced.
        if (!client_ || client_->run.instance_id != run->instance_id) {
            if (!connect(*run)) {
                next_refresh_ = now + kMinRefresh;
                return;
            }
        }
        auto listed = terminal_list(*client_);
        if (!listed.ok()) {
            const std::string text = listed.error().full_text();
            const bool slow = says_slow_down(text);
            // A revoked credential drops the client, so the next refresh goes through connect,
            // which can discard the saved identity.
            if (says_revoked(text)) client_.reset();
            // A slow-down answer backs off for kSlowDownRefresh instead of the usual period.
            next_refresh_ = now + (slow ? std::chrono::milliseconds(kSlowDownRefresh) : refresh_period());
            update([&](LinkStatus& s) {
                s.message = slow ? std::string(kSlowDownText) : text;
                s.status = std::string(kError);
                clear_listing(s);
            });
            return;
        }
        const bool paired = client_->paired();
        const bool pairing = pending_.has_value();
        update([&](LinkStatus& s) {
            s.paired = paired;
            // A pending pairing outranks the paired state in the status word.
            s.status = std::string(pairing ? kPairing : paired ? kConnected : kReadOnly);
            s.core_version = run->core_version;
            s.agent_count = listed->size();
            s.nodes = std::move(*listed);
        });
        next_refresh_ = now + refresh_period();
    }

    // A new client for the run file, checked by the handshake; false (with
    // the record saying why) when it fails.
    bool connect(const CoreRun& run) {
        // Resetting first means a failed connect leaves no client behind.
        client_.reset();
        std::optional<model::Saved> saved = load_identity(opt_.identity_file);
        CoreClient client = client_kind(run, saved);
        pv::Result<Json> checked = handshake(client);
        // Only a revoked saved identity is retried: the identity is deleted and the handshake
        // repeated once as an unpaired client. Any other failure is reported as it is.
        if (saved && !checked.ok() && says_revoked(checked.error().full_text())) {
            remove_identity(opt_.identity_file);
            client = client_kind(run, std::nullopt);
            // This message stands if the retry succeeds; if the retry fails, the error below
            // overwrites it.
            update([](LinkStatus& s) { s.message = std::string(kDisconnectedText); });
            checked = handshake(client);
        }
        if (!checked.ok()) {
            update([&](LinkStatus& s) {
                s.status = std::string(kError);
                clear_listing(s);
                s.message = checked.error().full_text();
            });
            return false;
        }
        client_ = std::move(client);
        return true;
    }

    std::shared_ptr<LinkShared> shared_;
    runtime::Receiver<LinkRequest> rx_;
    LinkOptions opt_;
    std::optional<CoreClient> client_;
    std::optional<Pending> pending_;
    Clock::time_point next_refresh_;
};

}  // namespace

LinkOptions LinkOptions::standard() {
    LinkOptions o;
    o.run_dir = vesmark_link::run_dir();
    o.identity_file = identity_path();
    return o;
}

LinkHandle start(LinkOptions options) {
    auto shared = std::make_shared<LinkShared>();
    auto [tx, rx] = runtime::make_channel<LinkRequest>();
    // The caller keeps only the sender and the shared record; the receiver and the options move
    // into the thread.
    runtime::spawn_thread("link worker",
                          [shared, rx = std::move(rx), options = std::move(options)]() mutable {
                              run(std::move(shared), std::move(rx), std::move(options));
                          });
    return LinkHandle{std::move(tx), std::move(shared)};
}

void run(std::shared_ptr<LinkShared> shared, runtime::Receiver<LinkRequest> requests, LinkOptions options) {
    Worker(std::move(shared), std::move(requests), std::move(options)).run();
}

}  // namespace vesmark_link
