// Engine events: the dispatch by `type`, and the state events (the hello,
// the agent snapshot, cards, routines, the harness, the link, computer use,
// the toolkit, the installed agents and the app-access hold). The results of
// the desktop's own requests are applied in engine_results.cpp, the Show me
// guide's events by the Show me handler.
//
// Every key reads as absent when it is missing or of another JSON type; an
// event of a kind not listed here, or without a text `type`, is dropped.
#include <algorithm>
#include <set>

#include "app/app.h"
#include "app/event_fields.h"
#include "model/debug_log.h"

namespace app {

using pv::json::Value;

namespace {

// The only protocol version accepted; a hello with any other value marks the engine failed with
// kOtherProtocol.
constexpr std::uint64_t kProtocol = 3;
constexpr const char* kOtherProtocol = "this engine speaks a different protocol; reinstall Pyrvane";

// Uses the last "protocol" key when the key is duplicated. It requires the unsigned integer kind,
// so a 3 stored as another number kind is refused.
bool offers_protocol(const Value& event) {
    const Value* protocol = event.find_last("protocol");
    return protocol != nullptr && protocol->is_number() && protocol->num_kind() == pv::json::NumKind::U64 &&
           protocol->as_u64() == kProtocol;
}

// A request object carrying only its type; callers append further members.
Value request(std::string_view type) {
    return Value::object({{"type", Value::string(std::string(type)), {}}});
}

// The installed kinds ordered by recent use: recent_kinds first (those that
// are installed), then the rest in the engine's order.
std::vector<std::string> order_by_recent(const std::vector<std::string>& kinds,
                                         const std::vector<std::string>& recent) {
    // For example, kinds [a,b,c] with recent [c,x,c] give [c,a,b]: x is not installed, and the
    // repeated c is placed once.
    std::vector<std::string> ordered;
    std::set<std::string> placed;
    for (const std::string& kind : recent) {
        if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end() && placed.insert(kind).second)
            ordered.push_back(kind);
    }
    for (const std::string& kind : kinds)
        if (placed.insert(kind).second) ordered.push_back(kind);
    return ordered;
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Nothing else can run a task: no usable Claude Code or Codex.
bool no_usable_agent(const std::vector<std::string>& installed,
                     const std::vector<std::string>& never_set_up) {
    // Returns false as soon as one of the two kinds is installed and not listed as never set up.
    // Installed [claude] with never_set_up [claude] gives true; installed [codex] with empty
    // never_set_up gives false.
    for (std::string_view kind : {std::string_view("claude"), std::string_view("codex")}) {
        if (!contains(installed, kind)) continue;
        if (never_set_up.empty() || !contains(never_set_up, kind)) return false;
    }
    return true;
}

}  // namespace

// The enum value is the index of the matching word in kEventKindWords, so the enum's order must
// follow that table. When "type" is duplicated, the last key counts.
EventKind event_kind(const Value& event) {
    if (!event.is_object()) return EventKind::Unknown;
    const Value* type = event.find_last("type");
    if (type == nullptr || !type->is_string()) return EventKind::Unknown;
    const std::string& word = type->as_string();
    for (std::size_t i = 0; i < kEventKindWords.size(); ++i)
        if (word == kEventKindWords[i]) return static_cast<EventKind>(i);
    return EventKind::Unknown;
}

// Result events go to handle_result and guide events to handle_show_event, each with its kind;
// unknown kinds are ignored.
void App::handle_engine_event(const Value& event) {
    switch (event_kind(event)) {
        case EventKind::Hello: on_hello(event); return;
        case EventKind::Snapshot: on_snapshot(event); return;
        case EventKind::Cards: on_cards(event); return;
        case EventKind::Routines: on_routines(event); return;
        case EventKind::Harness: on_harness(event); return;
        case EventKind::Vesmark: model.vesmark = model::VesmarkLink::from_event(event); return;
        case EventKind::Computer: {
            // A computer status that fails to read leaves the previous one in place.
            auto status = model::ComputerStatus::deserialize_value(event);
            if (status.ok()) model.computer = std::move(*status);
            return;
        }
        case EventKind::Toolkit: on_toolkit_result(event); return;
        case EventKind::Installed: on_installed(event); return;
        case EventKind::ComputerHold: {
            // A missing held flag counts as released; a hold also calls stop_show_me.
            bool held = event_flag(event, "held").value_or(false);
            model.control_held = held;
            model.control_message = event_text(event, "message");
            if (held) stop_show_me();
            return;
        }
        case EventKind::Models:
        case EventKind::ReplyResult:
        case EventKind::SendResult:
        case EventKind::CardResult:
        case EventKind::LaunchResult:
        case EventKind::AttachResult:
        case EventKind::HistoryResult:
        case EventKind::ControlResult:
        case EventKind::RoutineResult: handle_result(event_kind(event), event); return;
        case EventKind::ShowQuery:
        case EventKind::ShowState:
        case EventKind::ShowCapture: handle_show_event(event_kind(event), event); return;
        case EventKind::Unknown: return;
    }
}

// engine_ready follows the protocol check, and on a mismatch nothing is sent to the engine.
void App::on_hello(const Value& event) {
    bool good = offers_protocol(event);
    engine_ready = good;
    model.engine = good ? model::EngineHealth{model::EngineHealth::State::Ready, {}}
                        : model::EngineHealth::failed(kOtherProtocol);
    if (!good) return;
    os::EngineInput input = engine->input();
    // The account session is sent only when one exists and the engine input has both an input and
    // a handshake.
    if (account_session && input.input && input.handshake) {
        // A failed write shows nowhere: the engine's death reports itself.
        (void)os::send_account_session(input, account_generation->load(), *account_generation,
                                       account_session);
    }
    refresh_vesmark_models();
    // With computer use on, the engine is asked to prepare it, with enabled set to true.
    if (model.prefs.computer_use) {
        Value prepare = request("computer.prepare");
        prepare.members().push_back({"enabled", Value::boolean(true), {}});
        (void)send_request(std::move(prepare));
    }
}

void App::on_snapshot(const Value& event) {
    // Agents come from the last "agents" key and are sorted for the panel before reconcile_turns
    // sees them. The clock reading is clamped at zero.
    std::vector<model::Agent> agents = model::Agent::collect_valid(event.find_last("agents"));
    model::Agent::sort_for_panel(agents);
    double now_ms = std::max(0.0, clock_->now_millis());
    reconcile_turns(agents, now_ms);

    model::TextSet ids;
    for (const model::Agent& agent : agents) ids.insert(agent.id);
    // Drafts for agents no longer listed are dropped, except the empty key and the current
    // recipient's draft.
    std::erase_if(inputs.drafts.drafts, [&](const auto& entry) {
        const std::string& key = entry.first;
        return !key.empty() && key != inputs.drafts.recipient && !ids.contains(key);
    });

    model::TextSet prompts;
    for (const model::Agent& agent : agents)
        if (agent.prompt_id) prompts.insert(*agent.prompt_id);
    // Answers and delivery states are kept only for prompts that some listed agent still carries.
    std::erase_if(model.answered, [&](const auto& entry) { return !prompts.contains(entry.first); });
    std::erase_if(model.answer_delivery, [&](const auto& entry) { return !prompts.contains(entry.first); });

    // model.agents is replaced before build_inbox, the dictation cleanup and the refreshes below
    // run.
    model.agents = std::move(agents);
    model.inbox = build_inbox();
    drop_dictation_for_gone(ids);

    refresh_folder_choices();
    open_awaited_agent();
    watch_ask_tasks();

    // An open chat whose agent is still listed reloads its history; otherwise the launch preview
    // is cleared.
    if (model.chat) {
        if (ids.contains(model.chat->agent_id)) {
            request_chat_history();
        } else {
            clear_launch_preview();
        }
    }
}

void App::on_cards(const Value& event) {
    model.launches = model::launches_from_event(event);
    model::TextSet waiting;
    for (const model::CardLaunch& launch : model.launches)
        for (const model::Card& card : launch.cards)
            if (card.waiting()) waiting.insert(card.id);
    // Only cards that are still waiting keep their sending mark.
    std::erase_if(model.card_sending, [&](const std::string& id) { return !waiting.contains(id); });
    model.inbox = build_inbox();
}

void App::on_routines(const Value& event) {
    const Value* items = event.find_last("items");
    // A missing or non-array items list empties the routines. routine_error is replaced only when
    // the event has an error text, so an earlier error stays otherwise.
    model.routines = items != nullptr && items->is_array() ? items->items() : std::vector<Value>{};
    if (auto error = event_text(event, "error")) model.routine_error = std::move(*error);
}

void App::on_harness(const Value& event) {
    // An unreadable status is ignored entirely, even when a launch is waiting.
    auto read = model::HarnessStatus::deserialize_value(event);
    if (!read.ok()) return;
    model.harness = std::move(*read);
    // The status is copied before hold_harness_failure runs, and the switch below reads that copy.
    const model::HarnessStatus real = *model.harness;
    hold_harness_failure();
    if (!harness_wait) return;
    // A pending launch waits on the harness: Ready starts it, Failed drops it and shows the
    // install error, and Missing or Installing keep it waiting.
    switch (real.status) {
        case model::HarnessState::Ready: {
            sessions::SessionLaunch launch = std::move(*harness_wait);
            harness_wait.reset();
            model.new_session.launching = false;
            launch_session(std::move(launch));
            return;
        }
        case model::HarnessState::Failed:
            harness_wait.reset();
            show_launch_error(real.install_failure_text());
            return;
        case model::HarnessState::Missing:
        case model::HarnessState::Installing: return;
    }
}

void App::on_installed(const Value& event) {
    // Used when "installed" is missing or not an object, so the three lists below read as empty.
    static const Value kNone;
    const Value* installed = event.find_last("installed");
    const Value& report = installed != nullptr && installed->is_object() ? *installed : kNone;
    std::vector<std::string> kinds = event_texts(report, "kinds");

    model.new_session.installed = order_by_recent(kinds, model.prefs.recent_kinds);
    model.new_session.signed_in = event_texts(report, "signedIn");
    model.new_session.never_set_up = event_texts(report, "neverSetUp");
    // Sessions hosted inside Pyrvane always work here; `tmux` is not read.
    model.new_session.in_pyrvane_available = true;

    // A harness status inside this event is stored as a harness event's would be, but it does not
    // resume a waiting launch.
    if (const Value* harness = event.find_last("harness")) {
        auto read = model::HarnessStatus::deserialize_value(*harness);
        if (read.ok()) model.harness = std::move(*read);
        hold_harness_failure();
    }

    // Harness preparation is requested only when the list lacks the kind named below, no harness
    // status is known or it is Missing, and no_usable_agent holds.
    const auto& list = *model.new_session.installed;
    bool harness_missing = !model.harness || model.harness->status == model::HarnessState::Missing;
    if (!contains(list, "vesmark") && harness_missing &&
        no_usable_agent(list, model.new_session.never_set_up))
        (void)send_request(request("harness.prepare"));
}

}  // namespace app
