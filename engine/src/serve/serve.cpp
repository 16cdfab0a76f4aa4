#include "serve/serve.h"

#include <unistd.h>

#include "cards/card_store.h"
#include "cards/service.h"
#include "computer/driver_lifetime.h"
#include "computer/gate.h"
#include "control/control.h"
#include "control/startup.h"
#include "hooks/engine_copy.h"
#include "mobile/host_loop.h"
#include "platform/support.h"
#include "run/run_helper.h"
#include "runtime/event_writer.h"
#include "runtime/spawn.h"
#include "serve/cards_events.h"
#include "serve/phone_road.h"
#include "serve/request_threads.h"
#include "serve/scanner_thread.h"
#include "serve/serve_loop.h"
#include "serve/service_table.h"
#include "serve/stdin_reader.h"
#include "serve/task_worker.h"
#include "show/guide_worker.h"
#include "toolkit/toolkit.h"
#include "version.h"
#include "vesmark_link/link_worker.h"

namespace serve {

namespace {

// How long the shutdown waits for the Show me worker to end its guide: the
// driver's "end_session" has 2 s.
constexpr std::chrono::milliseconds kShowStopWait{3000};
// How long the shutdown waits for the phone host to close its relay connection.
constexpr std::chrono::milliseconds kPhoneStopWait{3000};
// How long the shutdown waits for the cards service's files to be closed.
constexpr std::chrono::milliseconds kCardsStopWait{3000};

// The end of a clean shutdown for the engine that serves the cards: the card
// pipe's socket and lock files go and every connection to cards.db closes,
// the last one taking the -wal and -shm files with it. Runs after the loop's
// state (and with it the routines' and control workers' channels) is gone.
void close_cards_at_exit(const std::shared_ptr<cards::CardStore>& store) {
    if (!store) return;
    const auto deadline = std::chrono::steady_clock::now() + kCardsStopWait;
    // A routines worker that has not opened its connection yet would open it
    // after the others closed and keep the log files: it is waited for.
    const bool workers_ended = wait_task_workers_ended(deadline);
    if (!cards::stop_service(*store, deadline) || !workers_ended)
        runtime::write_stderr_line("pyrvane-engine: the cards store was still in use at shutdown");
}

// Helpers whose runs are still under way (a probe of a program that never
// answers, a tmux query) do not outlive the engine: their groups are ended.
// Should the engine die without this, each helper's watcher ends its group.
void end_helpers_at_exit() { run::end_running_helpers(); }

runtime::EngineEvent hello_event() {
    runtime::EngineEvent hello = runtime::EngineEvent::object();
    hello["type"] = "hello";
    hello["protocol"] = kProtocolVersion;
    hello["version"] = std::string(kEngineVersion);
    return hello;
}

}  // namespace

void run() {
    LoopIo io = LoopIo::standard();

    // The loop channel, and the reader first: requests that come during
    // start-up wait in the channel.
    auto [loop_tx, loop_rx] = runtime::make_channel<ServeMessage>();
    runtime::spawn_thread("input reader", [tx = loop_tx]() mutable { read_stdin_lines(std::move(tx)); });

    // The hello line is the first line the desktop reads.
    io.write_event(hello_event());
    io.log(fmt::format("engine {} started (pid {})", kEngineVersion, ::getpid()));

    // The engine copy that the agents' hook commands run; its outcome is not
    // looked at.
    hooks::refresh_engine_copy();

    // One `installed` event, with the harness status in it, off the loop and
    // as early as can be (the report does not involve the cards).
    runtime::spawn_thread("installed report",
                          [sink = io.write_event] { send_installed(engine_services(nullptr), sink); });

    // toolkit.md is rebuilt when it is missing or a day old, off the loop.
    runtime::spawn_thread("toolkit rebuild", [] { toolkit::ensure(); });

    // The app-access tables, and a stored hold put back before any worker
    // starts; a database that cannot be read leaves app access held.
    pv::Result<cards::Db> hold_db = control::open_at_start(platform::support_dir());

    // The cards service, when this engine is the first of its support
    // folder; its notifier posts one message to the loop per change.
    std::shared_ptr<cards::CardStore> card_store = cards::start_service();
    if (card_store) {
        cards::set_notifier(*card_store, [tx = loop_tx]() mutable {
            (void)tx.send(ServeMessage{ServeMessage::CardsChanged{}});
        });
    }

    // Every service the requests reach.
    const EngineServices services = engine_services(card_store);

    // The Show me worker, for the life of the engine.
    show::ShowHandle show_me = show::start(io.write_event);

    // The control worker, only in the engine that owns the cards; elsewhere
    // every `task.control` finds its channel closed.
    auto [control_tx, control_rx] = runtime::make_channel<model::ControlCommand>(kControlChannelCapacity);
    if (card_store) {
        control::restore_at_start(hold_db, *card_store, io.write_event);
        control::ControlWorld world{
            io.write_event, [show_me]() mutable { show_me.send({show::ShowMsg::StopAll{}}); }, card_store};
        runtime::spawn_thread("control worker", [rx = std::move(control_rx), db = std::move(hold_db),
                                                 world = std::move(world)]() mutable {
            control::run_worker(std::move(rx), std::move(db), std::move(world));
        });
    } else {
        control_rx = {};
        hold_db = pv::Error("not the task service");  // closes the connection
        control::report_not_owner(io.write_event);
    }

    // The core link worker, started once and never stopped; the delivery
    // workers reach it through the handle their registry keeps.
    vesmark_link::LinkHandle link = vesmark_link::start();

    // The scanner thread owns the scan source from here on.
    auto [scan_tx, scan_rx] = runtime::make_channel<ScanRequest>(kScannerChannelCapacity);
    runtime::spawn_thread("scanner thread",
                          [rx = std::move(scan_rx), tx = loop_tx, source = make_scan_source()]() mutable {
                              scanner_thread(std::move(rx), std::move(tx), std::move(source));
                          });

    // Each phone host thread holds a sender of this channel until it ends.
    auto [phone_ended_tx, phone_ended_rx] = runtime::make_channel<bool>();

    // The loop, until a shutdown message.
    {
        LoopState state =
            LoopState::at_start(io.clock->now(), std::move(loop_tx), std::move(scan_tx), services);
        state.link = link;
        state.show = show_me;
        state.control = std::move(control_tx);
        state.deliveries = DeliveryWorkers(DeliverySetup::standard(link));
        state.cards = card_store;
        // The phone host, started by the first `phone.token`; it ends on
        // `phone.stop` or when this loop's channel end goes with the loop.
        state.start_phone = [write = io.write_event, agents = state.phone_agents, loop = state.loop,
                             ended = phone_ended_tx](std::string token,
                                                     mobile::host::CommandReceiver commands) {
            mobile::host::LinkWorld world;
            world.write_event = write;
            world.agents = agents;
            world.road = std::make_shared<PhoneRoad>(loop);
            runtime::spawn_thread("phone host", [world = std::move(world), token = std::move(token),
                                                 commands = std::move(commands), ended]() mutable {
                mobile::host::run_phone_host(std::move(world), std::move(token), std::move(commands));
                ended.reset();
            });
        };
        // The first `cards` event.
        send_cards(state.cards.get(), state.cards_text, io.write_event);
        // The routines worker (only in the engine that owns the cards) and
        // the list the desktop gets at start; a refusal is not looked at.
        routines::RunServices runs;
        runs.launch = state.services->run_launcher;
        runs.toolkit = state.services->read_toolkit;
        state.routines = start_task_worker(io.write_event, std::move(runs));
        (void)state.routines.send(model::RoutineCommand{model::RoutineCommand::List{}});
        ServeLoop loop(std::move(state), std::move(loop_rx), io);
        loop.run();
        // Shutdown: the app-access gate goes inactive (a preparation still
        // under way is overtaken and starts nothing), the Show me worker ends
        // its guide without a further event (the driver hears "end_session"
        // first, so it is waited for a moment), and the engine's computer-use
        // driver is stopped. Leaving this block drops the loop state and every
        // channel end it holds; the scanner thread ends when its channel
        // closes. Other worker threads are not waited for.
        computer::set_gate_active(false);
        (void)show_me.stop_at_exit(kShowStopWait);
        computer::stop_driver_at_exit();
    }
    // The phone host saw its channel close with the loop: it closes its relay
    // connection, which is waited for a moment.
    phone_ended_tx.reset();
    std::optional<bool> never;
    (void)phone_ended_rx.recv_until(std::chrono::steady_clock::now() + kPhoneStopWait, never);
    // Helpers first: a worker waiting on one ends sooner.
    end_helpers_at_exit();
    close_cards_at_exit(card_store);
}

}  // namespace serve
