// [SECTION] index
//   typing requests     reply, keys, send, answer, focus: checked here, typed by a delivery worker
//   at once             shutdown, refresh, attach, card.answer, vesmark.session, computer.prepare
//   scanner and threads history, launch, models, toolkit, installed, harness, bus
//   workers             task.control, routine; link, Show me and phone commands
#include "serve/dispatch.h"

#include <fmt/format.h>

#include <algorithm>

#include "procs/folder_phrase.h"
#include "runtime/spawn.h"
#include "serve/request_threads.h"
#include "serve/result_event.h"

namespace serve {

namespace {

using R = model::Request;

// Messages sent back in the matching result events when a request is refused at once.
constexpr std::string_view kLaunchBusyText =
    "Another session is still starting. Wait for its outcome before starting another.";
constexpr std::string_view kNotInTmuxText = "agent is not in a tmux session";
constexpr std::string_view kControlBusyText = "Control is busy or unavailable.";
constexpr std::string_view kRoutinesBusyText = "Routines are busy or unavailable; try again.";
constexpr std::string_view kAppAccessPausedText = "App access is paused; choose Continue app access.";

// Starts an event object carrying only its type; callers add the remaining fields.
runtime::EngineEvent event_of(std::string_view type) {
    runtime::EngineEvent ev = runtime::EngineEvent::object();
    ev["type"] = std::string(type);
    return ev;
}

// A null message on success, otherwise the error's full text.
runtime::EngineEvent failure_or_null(const pv::Status& st) {
    return st.ok() ? runtime::EngineEvent() : runtime::EngineEvent(st.error().full_text());
}

// The agent a request names, and what the request checks see of it.
struct Target {
    const model::Agent* agent = nullptr;       // the first agent with the id; null when none
    std::optional<model::PromptTarget> facts;  // its facts, when there is one

    // Facts are computed only for a found agent. checks() gives null otherwise, which lets the
    // model checks refuse an unknown id themselves.
    Target(const std::vector<model::Agent>& agents, std::string_view id) : agent(find_agent(agents, id)) {
        if (agent) facts = prompt_target(*agent);
    }
    const model::PromptTarget* checks() const { return facts ? &*facts : nullptr; }
};

// A visitor over the request variant: each operator() handles one request kind. Shutdown is the
// only one that returns false; all the others return true. It borrows the loop state and io for
// one dispatch.
struct Dispatch {
    LoopState& s;
    const LoopIo& io;

    const EngineServices& services() const { return *s.services; }
    void write(const runtime::EngineEvent& ev) const { io.write_event(ev); }

    // [SECTION] typing requests

    // The request was handled (queued or refused): the next scan comes soon.
    void typed() { s.scan_deadline = io.clock->now() + kScanAfterTyping; }

    // A refusal is written straight out as the result event; no worker or ticket is involved.
    void refuse(std::string_view kind, const std::string& request_id, const DeliveryOutcome& outcome) {
        write(result_event(kind, request_id, outcome));
    }

    // The job's reply writes its result event through io.write_event when the worker settles it.
    void queue(const model::Agent& agent, Delivery delivery, std::string_view kind, std::string request_id) {
        send_to_delivery_worker(s.deliveries,
                                queue_delivery(agent, std::move(delivery), kind, std::move(request_id),
                                               s.deliveries.setup(), io.write_event));
    }

    // The keys of a checked `keys` or `answer` request, or its refusal.
    void queue_checked(model::Checked checked, const Target& target, std::string request_id) {
        // Keys and answer refusals are both reported as kReplyResult.
        if (auto* refused = std::get_if<model::Refusal>(&checked)) {
            refuse(kReplyResult, request_id, refusal_outcome(std::move(*refused)));
            return;
        }
        // The checked prompt id travels with the keys, so the worker can confirm the prompt is
        // still open just before typing.
        auto& typing = std::get<model::Typing>(checked);
        queue(*target.agent, Delivery{Delivery::Keys{std::move(typing.prompt_id), std::move(typing.keys)}},
              kReplyResult, std::move(request_id));
    }

    bool operator()(R::Reply& r) {
        // resolve_agent yields either a ready-made refusal outcome or the agent to type into.
        auto resolved = resolve_agent(s.agents, r.agent_id);
        if (auto* refused = std::get_if<DeliveryOutcome>(&resolved))
            refuse(kReplyResult, r.request_id, *refused);
        else
            queue(*std::get<const model::Agent*>(resolved), Delivery{Delivery::Text{std::move(r.text)}},
                  kReplyResult, std::move(r.request_id));
        // Refused or queued, the request moves the next scan closer.
        typed();
        return true;
    }

    bool operator()(R::Keys& r) {
        Target target(s.agents, r.agent_id);
        queue_checked(model::check_keys(target.checks(), r.agent_id, r.keys, r.prompt_id), target,
                      std::move(r.request_id));
        typed();
        return true;
    }

    bool operator()(R::Send& r) {
        auto resolved = resolve_agent(s.agents, r.agent_id);
        if (auto* refused = std::get_if<DeliveryOutcome>(&resolved)) {
            refuse(kSendResult, r.request_id, *refused);
        } else {
            // The key is taken from r before r.text is moved from below.
            std::string key(model::send_delivery_key(r));
            queue(*std::get<const model::Agent*>(resolved),
                  Delivery{Delivery::Send{std::move(r.text), std::move(key)}}, kSendResult,
                  std::move(r.request_id));
        }
        typed();
        return true;
    }

    bool operator()(R::Answer& r) {
        Target target(s.agents, r.agent_id);
        queue_checked(model::check_answer(target.checks(), r.agent_id, r.answer, r.prompt_id), target,
                      std::move(r.request_id));
        typed();
        return true;
    }

    // Only the id is looked up: a known agent that cannot be typed into is
    // still brought forward. The scan time stays.
    bool operator()(R::Focus& r) {
        const model::Agent* agent = find_agent(s.agents, r.agent_id);
        if (!agent)
            refuse(kAttachResult, r.request_id,
                   DeliveryOutcome::failed(model::kUnknownAgent, "no agent " + r.agent_id));
        else
            queue(*agent, Delivery{Delivery::Focus{}}, kAttachResult, std::move(r.request_id));
        return true;
    }

    // [SECTION] at once

    bool operator()(R::Shutdown&) { return false; }

    bool operator()(R::Refresh&) {
        s.scan_deadline = io.clock->now();  // the next turn asks for a scan
        return true;
    }

    bool operator()(R::Attach& r) {
        const model::Agent* agent = find_agent(s.agents, r.agent_id);
        pv::Status opened;
        // Attach needs a tmux session or a Pty route. tmux wins when both apply, and focus_agent
        // brings a pty forward. An unknown id or any other route gets the not-in-tmux message.
        if (!agent || (!agent->tmux && !std::holds_alternative<model::Route::Pty>(agent->route.via)))
            opened = pv::Error(std::string(kNotInTmuxText));
        else if (agent->tmux)
            opened = services().tmux_attach(*agent);
        else
            opened = services().focus_agent(*agent);
        runtime::EngineEvent ev = event_of(kAttachResult);
        ev["requestId"] = r.request_id;
        ev["ok"] = opened.ok();
        ev["message"] = failure_or_null(opened);
        write(ev);
        return true;
    }

    bool operator()(R::CardAnswer& r) {
        pv::Status answered = services().answer_card(r.card_id, r.revision, r.answer);
        runtime::EngineEvent ev = event_of("cardResult");
        ev["requestId"] = r.request_id;
        ev["cardId"] = r.card_id;
        ev["ok"] = answered.ok();
        ev["message"] = failure_or_null(answered);
        write(ev);
        return true;
    }

    // Both members or none: an account session is kept only whole.
    bool operator()(R::VesmarkSession& r) {
        if (r.access_token && r.expires_at)
            services().write_token_file(std::pair{*r.access_token, *r.expires_at});
        else
            services().write_token_file(std::nullopt);
        return true;
    }

    bool operator()(R::ComputerPrepare& r) {
        computer::AppAccessGate& gate = *s.deliveries.setup().gate;
        // Enabling while app access is paused is refused with an off status, and the gate is left
        // as it was.
        if (r.enabled && gate.app_access_held()) {
            write(services().computer_status_event("off", std::string(kAppAccessPausedText)));
            return true;
        }
        // The gate changes here on the loop thread, before any preparation starts; only the
        // generation returned is passed to the thread.
        const std::uint64_t generation = gate.set_gate_active(r.enabled);
        // A guide does not outlive the driver it asks.
        if (!r.enabled || r.restart) to_show({show::ShowMsg::StopAll{}});
        // Preparation runs on its own thread, so the loop goes on at once; its outcome is reported
        // by the services, not here.
        runtime::spawn_thread("computer.prepare",
                              [svc = s.services, generation, enabled = r.enabled, restart = r.restart] {
                                  svc->prepare_computer(generation, enabled, restart);
                              });
        return true;
    }

    // [SECTION] scanner and threads

    void history_result(const std::string& request_id, const std::string& agent_id, bool busy,
                        bool supported) {
        runtime::EngineEvent ev = event_of("historyResult");
        ev["requestId"] = request_id;
        ev["agentId"] = agent_id;
        // busy appears only when true, supported is always set, and messages is always empty here.
        if (busy) ev["busy"] = true;
        ev["supported"] = supported;
        ev["messages"] = runtime::EngineEvent::array();
        write(ev);
    }

    bool operator()(R::History& r) {
        const model::Agent* agent = find_agent(s.agents, r.agent_id);
        if (!agent) {
            history_result(r.request_id, r.agent_id, false, false);
            return true;
        }
        // At most one history request at a time. When one is in flight, the scanner is not asked;
        // when one is in flight or the scanner refuses, the desktop is answered busy at once.
        if (!s.history_in_flight && s.scanner.send(ScanRequest{ScanRequest::History{r.request_id, *agent}}) ==
                                        runtime::SendOutcome::sent) {
            s.history_in_flight = true;  // HistoryDone answers it
            return true;
        }
        history_result(r.request_id, r.agent_id, true, true);
        return true;
    }

    bool operator()(R::Launch& r) {
        if (s.launch_in_flight) {
            io.log(fmt::format("launch {}: refused, another is still starting", r.request_id));
            runtime::EngineEvent ev = event_of("launchResult");
            ev["requestId"] = r.request_id;
            ev["ok"] = false;
            ev["message"] = std::string(kLaunchBusyText);
            write(ev);
            return true;
        }
        const runtime::Clock::time_point now = io.clock->now();
        s.launch_started = now;
        io.log(fmt::format("launch {}: {} in {}, {}, message {}, {} images, bus {}, computer {}",
                           r.request_id, model::word(r.kind), procs::folder_phrase(r.cwd),
                           r.background ? "in the background" : "in a terminal window",
                           r.prompt && !r.prompt->empty() ? "given" : "none",
                           r.images.size() + (r.screenshot ? 1 : 0), r.bus, r.computer));
        // Capped by kDefaultLaunchTimeoutMs, so a request can shorten the limit but never lengthen
        // it; a timeout of 0 gives a deadline of now.
        const auto allowed = std::min<std::uint64_t>(r.timeout_ms, model::requests::kDefaultLaunchTimeoutMs);
        const runtime::Clock::time_point deadline = now + std::chrono::milliseconds(allowed);
        // The guard posts LaunchDone whatever becomes of the thread, even when
        // it cannot be started, so the flag below is always cleared.
        LaunchDoneGuard done(s.loop, r.request_id);
        // The flag is set only after the guard exists, so whatever happens to the thread there is
        // a LaunchDone to clear it.
        s.launch_in_flight = true;
        s.scan_deadline = now + kScanAfterLaunch;
        // The request is moved into the thread; r is not read after this.
        runtime::try_spawn_thread("launch thread", [request = std::move(r), deadline, svc = s.services,
                                                    done = std::move(done)]() mutable {
            launch_thread(request, deadline, *svc, done);
        });
        return true;
    }

    bool operator()(R::Models& r) {
        // A new thread per request, with no flag limiting how many run at once; the thread writes
        // its results through the sink.
        runtime::spawn_thread("models", [id = std::move(r.request_id), kind = r.kind, svc = s.services,
                                         sink = io.write_event] { models_thread(id, kind, *svc, sink); });
        return true;
    }

    bool operator()(R::ToolkitRefresh&) {
        runtime::spawn_thread("toolkit refresh",
                              [svc = s.services, sink = io.write_event] { toolkit_thread(*svc, sink); });
        return true;
    }

    bool operator()(R::InstalledRefresh&) {
        runtime::spawn_thread("installed report",
                              [svc = s.services, sink = io.write_event] { send_installed(*svc, sink); });
        return true;
    }

    bool operator()(R::HarnessPrepare& r) {
        runtime::spawn_thread("harness preparation",
                              [id = std::move(r.request_id), svc = s.services, sink = io.write_event] {
                                  harness_prepare_thread(id, svc, sink);
                              });
        return true;
    }

    bool operator()(R::BusPrepare&) {
        runtime::spawn_thread("bus preparation",
                              [svc = s.services, sink = io.write_event] { bus_thread(*svc, sink); });
        return true;
    }

    // [SECTION] workers

    bool operator()(R::Control& r) {
        // The id is copied first because the command is moved into the send; the copy answers the
        // desktop when the send is refused.
        std::string request_id = r.command.request_id;
        if (s.control.send(std::move(r.command)) == runtime::SendOutcome::sent) return true;
        runtime::EngineEvent ev = event_of("controlResult");
        ev["requestId"] = std::move(request_id);
        ev["ok"] = false;
        ev["message"] = std::string(kControlBusyText);
        write(ev);
        return true;
    }

    bool operator()(R::Routine& r) {
        const std::string* id = r.command.request_id();
        // The id is copied before the command is moved. A command without one is answered with an
        // empty routines list carrying the error, instead of a routineResult.
        std::optional<std::string> request_id = id ? std::optional<std::string>(*id) : std::nullopt;
        if (s.routines.send(std::move(r.command)) == runtime::SendOutcome::sent) return true;
        if (!request_id) {  // List
            runtime::EngineEvent ev = event_of("routines");
            ev["items"] = runtime::EngineEvent::array();
            ev["error"] = std::string(kRoutinesBusyText);
            write(ev);
            return true;
        }
        runtime::EngineEvent ev = event_of("routineResult");
        ev["requestId"] = std::move(*request_id);
        ev["ok"] = false;
        ev["message"] = std::string(kRoutinesBusyText);
        write(ev);
        return true;
    }

    // The link worker's requests; the desktop learns their outcome from the
    // next `vesmark` event. A send that fails is dropped.
    void to_link(vesmark_link::LinkRequest request) {
        if (s.link) (void)s.link->requests.send(std::move(request));
    }
    bool operator()(R::VesmarkPair&) {
        to_link({vesmark_link::LinkRequest::Pair{}});
        return true;
    }
    bool operator()(R::VesmarkCancelPair&) {
        to_link({vesmark_link::LinkRequest::CancelPair{}});
        return true;
    }
    bool operator()(R::VesmarkForget&) {
        to_link({vesmark_link::LinkRequest::Forget{}});
        return true;
    }

    // The Show me worker's requests; it answers with its own events. A
    // request that finds no worker is dropped.
    void to_show(show::ShowMsg message) {
        // The send's outcome is not checked, so a worker that has ended loses the message.
        if (s.show) s.show->send(std::move(message));
    }
    bool operator()(R::ShowStart& r) {
        to_show({std::move(r)});
        return true;
    }
    bool operator()(R::ShowCaptured& r) {
        to_show({std::move(r)});
        return true;
    }
    bool operator()(R::ShowResult& r) {
        to_show({std::move(r)});
        return true;
    }
    bool operator()(R::ShowNext& r) {
        to_show({std::move(r)});
        return true;
    }
    bool operator()(R::ShowAgain& r) {
        to_show({std::move(r)});
        return true;
    }
    bool operator()(R::ShowChanged& r) {
        to_show({std::move(r)});
        return true;
    }
    bool operator()(R::ShowStop& r) {
        to_show({std::move(r)});
        return true;
    }

    // The phone host's commands. `phone.token` starts the host when no
    // channel is held (with the last snapshot's agents); the others are
    // dropped while none is held. A command for a host that has ended is lost.
    using Command = mobile::host::PhoneCommand;
    void to_phone(Command command) {
        if (s.phone) (void)s.phone->send(std::move(command));
    }
    bool operator()(R::PhoneToken& r) {
        if (s.phone) {
            to_phone({Command::Token{std::move(r.access_token)}});
        } else if (s.start_phone) {
            auto [tx, rx] = runtime::make_channel<Command>();
            // The phone agent list is filled with the current agents before the host starts.
            s.phone_agents->replace(s.agents);
            s.start_phone(std::move(r.access_token), std::move(rx));
            // Holding the sender marks the host as started; later tokens are sent to it instead of
            // starting another.
            s.phone = std::move(tx);
        }
        return true;
    }
    bool operator()(R::PhonePair&) {
        to_phone({Command::Pair{}});
        return true;
    }
    bool operator()(R::PhoneCancelPair&) {
        to_phone({Command::CancelPair{}});
        return true;
    }
    bool operator()(R::PhoneDecide& r) {
        to_phone({Command::Decide{r.allow}});
        return true;
    }
    bool operator()(R::PhoneRevoke& r) {
        to_phone({Command::Revoke{std::move(r.bind)}});
        return true;
    }
    bool operator()(R::PhoneStop&) {
        to_phone({Command::Stop{}});
        // The sender is dropped after Stop, so the next phone.token starts a new host.
        s.phone.reset();
        return true;
    }
};

}  // namespace

bool dispatch(model::Request request, LoopState& state, const LoopIo& io) {
    // std::visit picks the Dispatch overload for the request's alternative and returns its bool
    // unchanged.
    return std::visit(Dispatch{state, io}, request.v);
}

}  // namespace serve
