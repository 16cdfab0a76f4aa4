/*
 * Runs the loop's turns. begin_turn asks for a scan and reports link changes, then one message is
 * waited for until the scan deadline and is routed by its type to an on() overload. The handlers
 * update LoopState and write events, and they clear the in-flight flags so that the next scan or
 * history request can be sent. The loop ends when a handler returns false or every sender is gone.
 */
#include "serve/serve_loop.h"

#include <algorithm>
#include <iterator>

#include "model/request.h"
#include "model/snapshot.h"
#include "serve/agent_log_text.h"
#include "serve/cards_events.h"
#include "serve/dispatch.h"
#include "serve/result_event.h"
#include "vesmark_link/node_match.h"

namespace serve {

namespace {

// This is a linear search by exact id; the seen and gone logs call it once per agent, so each scan
// costs scanned × known comparisons.
bool has_id(const std::vector<model::Agent>& agents, const std::string& id) {
    return std::any_of(agents.begin(), agents.end(), [&](const model::Agent& a) { return a.id == id; });
}

std::vector<model::Agent> live_agents(const std::vector<model::Agent>& agents) {
    std::vector<model::Agent> live;
    std::copy_if(agents.begin(), agents.end(), std::back_inserter(live),
                 [](const model::Agent& a) { return a.live; });
    return live;
}

// A text member of an event, or none when it is missing or not text.
const std::string* text_member(const runtime::EngineEvent& event, const char* key) {
    auto it = event.find(key);
    if (it == event.end() || !it->is_string()) return nullptr;
    // The pointer points into `event`, so it is valid only while that event lives unchanged.
    return it->get_ptr<const std::string*>();
}

}  // namespace

LoopIo LoopIo::standard() {
    LoopIo io;
    io.clock = &runtime::system_clock();
    io.write_event = [](const runtime::EngineEvent& e) { runtime::write_event(e); };
    io.log = [](std::string_view m) { runtime::log_text(m); };
    io.stderr_line = [](std::string_view l) { runtime::write_stderr_line(l); };
    return io;
}

LoopState LoopState::at_start(runtime::Clock::time_point start, LoopSender loop, ScanSender scanner,
                              EngineServices services) {
    LoopState s;
    s.services = std::make_shared<const EngineServices>(std::move(services));
    s.scan_deadline = start;
    s.launch_started = start;
    s.last_snapshot = start - model::kSnapshotRefresh;
    s.loop = std::move(loop);
    s.scanner = std::move(scanner);
    return s;
}

ServeLoop::ServeLoop(LoopState state, LoopReceiver inbox, LoopIo io)
    : state_(std::move(state)), inbox_(std::move(inbox)), io_(std::move(io)) {}

void ServeLoop::run() {
    for (;;) {
        begin_turn();
        std::optional<ServeMessage> message;
        // The wait ends at the scan deadline at the latest, so a quiet inbox still wakes the loop
        // in time to ask for the next scan; a timeout just starts another turn.
        runtime::RecvStatus got = inbox_.recv_until(state_.scan_deadline, message);
        if (got == runtime::RecvStatus::timed_out) continue;
        if (got == runtime::RecvStatus::disconnected) return;
        if (!handle(std::move(*message))) return;
    }
}

void ServeLoop::begin_turn() {
    if (io_.clock->now() >= state_.scan_deadline) {
        // A full or closed scanner channel drops the request; the next
        // deadline tries again.
        if (!state_.scan_in_flight &&
            state_.scanner.send(ScanRequest{ScanRequest::Scan{}}) == runtime::SendOutcome::sent)
            state_.scan_in_flight = true;
        // The deadline moves on even when nothing was sent because a scan is in flight. Without
        // this, a past deadline would make recv_until time out at once and the loop would spin.
        // For example, at t = 10.0 s the next try is at 11.5 s.
        state_.scan_deadline = io_.clock->now() + kScanInterval;
    }
    if (state_.link) {
        const vesmark_link::LinkStatus link = vesmark_link::current_status(*state_.link->shared);
        // The serialized text is compared, not the status: an event goes out only when the compact
        // JSON differs from the one last sent.
        std::string text = link.serialize();
        if (text != state_.link_text) {
            runtime::EngineEvent ev = runtime::EngineEvent::object();
            ev["type"] = "vesmark";
            ev["vesmark"] = link.to_value();
            io_.write_event(ev);
            state_.link_text = std::move(text);
        }
    }
}

bool ServeLoop::handle(ServeMessage message) {
    return std::visit([this](auto& m) { return on(m); }, message.v);
}

bool ServeLoop::on(ServeMessage::Line& m) {
    auto request = model::Request::from_line(m.text);
    if (!request.ok()) {
        // Nothing goes back to the desktop for a line it cannot read.
        io_.stderr_line("pyrvane-engine: bad request (" + request.error().full_text() + ")");
        return true;
    }
    return dispatch(std::move(*request), state_, io_);
}

bool ServeLoop::on(ServeMessage::PhoneDelivery& m) {
    // This is the same agent check the desktop's typing requests use. A refusal goes straight back
    // on the phone's reply channel and never reaches a delivery worker.
    auto resolved = resolve_agent(state_.agents, m.agent_id);
    if (auto* refused = std::get_if<DeliveryOutcome>(&resolved)) {
        m.reply.send(std::move(*refused));  // a phone link that is gone drops it
    } else {
        // Wrapping the phone's reply channel as a DeliveryReply lets the delivery worker settle
        // the job just as it settles a desktop request.
        DeliveryReply reply([tx = std::move(m.reply)](DeliveryOutcome o) mutable { tx.send(std::move(o)); });
        send_to_delivery_worker(
            state_.deliveries,
            DeliveryJob{*std::get<const model::Agent*>(resolved), Delivery{Delivery::Text{std::move(m.text)}},
                        m.deadline, std::move(m.ticket), std::move(reply)});
    }
    // Every phone delivery, refused or not, moves the next scan to 300 ms from now. This replaces
    // the deadline even when the old one was sooner.
    state_.scan_deadline = io_.clock->now() + kScanAfterTyping;
    return true;
}

bool ServeLoop::on(ServeMessage::Scanned& m) {
    std::vector<model::Agent>& scanned = m.agents;
    // The agents of the link's bus terminal nodes are marked first.
    if (state_.link)
        vesmark_link::annotate_agents(scanned, vesmark_link::current_status(*state_.link->shared));
    // The phone host lists the agents that still run, after every scan.
    if (state_.phone) state_.phone_agents->replace(live_agents(scanned));
    // The cards service links its launches to the agents and sweeps its
    // cards; their own notifications bring the `cards` event.
    cards_after_scan(state_.cards.get(), scanned);
    // Seen and gone are judged against the last snapshot's list, not the last scan. If this scan
    // is not snapshotted, the same difference is logged again on the next one.
    for (const model::Agent& a : scanned)
        if (!has_id(state_.agents, a.id)) io_.log("agent seen: " + agent_log_text(a));
    for (const model::Agent& a : state_.agents)
        if (!has_id(scanned, a.id)) io_.log("agent gone: " + a.id);

    // When no snapshot is due, the scan is dropped and state_.agents keeps the older list. Only
    // the in-flight flag is cleared, so the next deadline can ask again.
    if (!model::snapshot_due(state_.agents, scanned, io_.clock->now() - state_.last_snapshot)) {
        state_.scan_in_flight = false;
        return true;
    }
    state_.agents = std::move(scanned);
    // Routes of agents missing from the new list are forgotten after the list is replaced.
    forget_gone_routes(state_.deliveries, state_.agents);
    io_.write_event(model::snapshot_event(state_.agents, io_.clock->unix_millis()));
    state_.last_snapshot = io_.clock->now();
    state_.scan_in_flight = false;
    return true;
}

bool ServeLoop::on(ServeMessage::LaunchDone& m) {
    const runtime::EngineEvent& ev = m.event;
    // The time is measured from launch_started. For example, a launch accepted at 2.0 s and done
    // at 3.2 s logs 1200 ms.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(io_.clock->now() - state_.launch_started)
            .count();
    const std::string* request_id = text_member(ev, "requestId");
    const std::string id = request_id ? *request_id : "";
    auto ok = ev.find("ok");
    // Only an ok that is a boolean true counts as started; a missing or non-boolean ok is logged
    // as a failure.
    if (ok != ev.end() && ok->is_boolean() && ok->get<bool>()) {
        const std::string* session = text_member(ev, "session");
        const std::string* warning = text_member(ev, "warning");
        io_.log(fmt::format("launch {}: started after {} ms, session {}{}", id, elapsed,
                            session ? *session : "none (a terminal window)", warning ? "; " + *warning : ""));
    } else {
        const std::string* message = text_member(ev, "message");
        io_.log(fmt::format("launch {}: failed after {} ms: {}", id, elapsed, message ? *message : ""));
    }
    // The event goes to the desktop exactly as the launch thread built it, after the log line.
    io_.write_event(ev);
    state_.launch_in_flight = false;
    return true;
}

bool ServeLoop::on(ServeMessage::CardsChanged&) {
    send_cards(state_.cards.get(), state_.cards_text, io_.write_event);
    return true;
}

bool ServeLoop::on(ServeMessage::HistoryDone& m) {
    // With no history (none), the event says supported false with an empty list. A history that
    // was looked for but not found gives supported true and an empty list.
    runtime::EngineEvent messages = runtime::EngineEvent::array();
    if (m.messages)
        for (const model::ChatMessage& c : *m.messages) messages.push_back(c.serialize());
    runtime::EngineEvent ev = runtime::EngineEvent::object();
    ev["type"] = "historyResult";
    ev["requestId"] = std::move(m.request_id);
    ev["agentId"] = std::move(m.agent_id);
    ev["supported"] = m.messages.has_value();
    ev["messages"] = std::move(messages);
    io_.write_event(ev);
    state_.history_in_flight = false;
    return true;
}

}  // namespace serve
