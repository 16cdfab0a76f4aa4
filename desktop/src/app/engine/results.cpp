// The results of the desktop's own requests. Each finds what asked for it in
// the pending-request table (cards, task control and routines keep their own
// marks) and shows its outcome: a toast, a card's error, an Ask task's line,
// the launch error or the routines line. A result whose request is no longer
// pending is dropped; none is applied twice.
#include "app/app.h"

namespace app {

using pv::json::Value;

namespace {

// Deadline stored in awaited_session, counted from the moment a successful launch result arrives.
constexpr std::chrono::seconds kAwaitSession{30};
// Delay after a successful launch before run_timers ends a launch preview that is still showing,
// switching to Agents with a toast if no chat is open.
constexpr std::chrono::seconds kLaunchSettle{30};

// Appended to the agent's name, for example "@name may not have received it...", when a reply
// result reports the error "uncertain".
constexpr const char* kUncertainReply = " may not have received it. Check its terminal before sending again.";
constexpr const char* kReplyKept = "not sent; your draft is kept";
constexpr const char* kNoAnswer = "couldn't answer";
constexpr const char* kNotSent = "not sent";
constexpr const char* kUnknownError = "unknown error";
constexpr const char* kCardNotSaved = "Pyrvane couldn't save your answer.";
constexpr const char* kAskUncertain = "Pyrvane isn't sure it went in. Check its terminal.";
constexpr const char* kAskNotIn = "It didn't go in.";
constexpr const char* kAskSent = "Sent";

// A missing or non-boolean "ok" counts as failure, so a malformed result takes the error path.
bool result_ok(const Value& event) { return event_flag(event, "ok").value_or(false); }

// True only when "error" is exactly the text "uncertain"; any other or missing error is a plain
// failure.
bool uncertain(const Value& event) {
    return event_text(event, "error") == std::optional<std::string>("uncertain");
}

// The watched or open chat takes the history's messages.
void fill_chat(model::Chat& chat, const Value& event) {
    // Starts empty, so a missing or unreadable messages list clears the chat rather than keeping
    // its old messages.
    std::vector<model::ChatMessage> messages;
    if (const Value* list = event.find_last("messages")) {
        auto read = model::ChatMessage::deserialize_vec_value(*list);
        if (read.ok()) messages = std::move(*read);
    }
    chat.loading = false;
    // An absent "supported" counts as supported.
    chat.supported = event_flag(event, "supported").value_or(true);
    // Assigned only when the list differs, so an unchanged history leaves the chat's messages as
    // they are.
    if (chat.messages != messages) chat.messages = std::move(messages);
}

}  // namespace

std::string App::agent_name(const std::string& agent_id) const {
    const model::Agent* agent = model::agent_by_id(model.agents, agent_id);
    // An unknown id still gives a name, "@agent", so toasts keep the same shape.
    return "@" + (agent != nullptr ? agent->handle : std::string("agent"));
}

void App::handle_result(EventKind kind, const Value& event) {
    std::optional<std::string> id = event_text(event, "requestId");
    // A result without a text requestId is ignored entirely, including the card and control kinds
    // that never look the id up.
    if (!id) return;

    switch (kind) {
        case EventKind::CardResult: {
            // Card results are matched by cardId, not through the pending table; a failure without
            // a text message falls back to kCardNotSaved.
            std::optional<std::string> card = event_text(event, "cardId");
            if (!card) return;
            model.card_sending.erase(*card);
            if (result_ok(event)) {
                model.card_errors.erase(*card);
            } else {
                model.card_errors[*card] = event_text(event, "message").value_or(kCardNotSaved);
            }
            return;
        }
        case EventKind::ControlResult:
            model.control_sending = false;
            task_control_sending = false;
            // Stored whether or not the request succeeded; a result without a message clears the
            // previous line.
            model.control_message = event_text(event, "message");
            // A continue that brought app access back hides the banner it was
            // pressed on: its line shows in the panel, whatever it shows.
            if (std::exchange(control_action, std::string()) == "continue" && result_ok(event) &&
                !model.control_held && model.control_message)
                set_toast(*model.control_message);
            return;
        case EventKind::RoutineResult: {
            // Only the result for the single routine save in flight counts; stale or unknown ids
            // leave the pending mark and the error untouched.
            if (!model.routine_pending || model.routine_pending->first != *id) return;
            bool from_editor = model.routine_pending->second;
            model.routine_pending.reset();
            model.routine_error = event_text(event, "message");
            // Only the open form's own save closes it: a form opened after an
            // older save went out keeps its text when that save is answered.
            if (from_editor && result_ok(event) && ui.routine_form.operation_id == *id)
                ui.routine_form.open = false;
            return;
        }
        // History results clear their own marks and erase their pending entries inside
        // on_history_result.
        case EventKind::HistoryResult: on_history_result(*id, event); return;
        default: break;
    }

    // Every other kind must own a pending entry. Removing it first means a second result with the
    // same id finds nothing and is dropped, and the entry is gone even when its variant doesn't
    // match the event's kind.
    std::optional<PendingRequest> entry = remove_pending(pending, *id);
    if (!entry) return;
    switch (kind) {
        case EventKind::Models: {
            const auto* models = std::get_if<pending::Models>(&*entry);
            // The entry must be a Models request for the same model kind; an unreadable list
            // leaves the previous one in place.
            if (models == nullptr || event_text(event, "kind") != std::optional<std::string>(models->kind))
                return;
            auto list = model::ModelList::deserialize_value(event);
            if (list.ok()) model.new_session.models[models->kind] = std::move(*list);
            return;
        }
        case EventKind::ReplyResult:
        case EventKind::SendResult: on_reply_result(std::move(*entry), event); return;
        case EventKind::LaunchResult:
            if (std::holds_alternative<pending::Launch>(*entry)) on_launch_result(event);
            return;
        case EventKind::AttachResult: {
            const auto* focus = std::get_if<pending::Focus>(&*entry);
            // A successful focus needs no feedback, so only a failure shows a toast.
            if (focus == nullptr || result_ok(event)) return;
            set_toast("Couldn't open " + agent_name(focus->agent_id) + ": " +
                      event_text(event, "message").value_or(kUnknownError));
            return;
        }
        default: return;
    }
}

void App::on_reply_result(PendingRequest entry, const Value& event) {
    const bool ok = result_ok(event);
    std::optional<std::string> message = event_text(event, "message");

    if (const auto* reply = std::get_if<pending::Reply>(&entry)) {
        // Recomputed after this entry has left the table, so sending stays true while any other
        // reply is still pending.
        model.sending = std::any_of(pending.begin(), pending.end(), [](const auto& item) {
            return std::holds_alternative<pending::Reply>(item.second);
        });
        if (ok) {
            auto draft = inputs.drafts.drafts.find(reply->agent_id);
            // The draft is dropped only if it is still the revision that was sent, so text typed
            // after sending survives; on any failure the draft stays.
            if (draft != inputs.drafts.drafts.end() && draft->second.revision == reply->revision)
                inputs.drafts.drafts.erase(draft);
        } else if (uncertain(event)) {
            set_toast(agent_name(reply->agent_id) + kUncertainReply);
        } else {
            set_toast(agent_name(reply->agent_id) + ": " + message.value_or(kReplyKept));
        }
    } else if (const auto* answer = std::get_if<pending::Answer>(&entry)) {
        if (answer->prompt_id) {
            const std::string& prompt = *answer->prompt_id;
            if (ok) {
                model.answer_delivery[prompt] = model::AnswerDelivery::Sent;
            } else if (uncertain(event)) {
                model.answer_delivery[prompt] = model::AnswerDelivery::Unsure;
            } else {
                // A definite failure removes the prompt from both answered and answer_delivery, as
                // if it had never been answered; an uncertain one stays marked Unsure.
                model.answered.erase(prompt);
                model.answer_delivery.erase(prompt);
            }
        }
        // Uncertain failures toast here too, with the engine's message or kNoAnswer.
        if (!ok) set_toast(agent_name(answer->agent_id) + ": " + message.value_or(kNoAnswer));
    } else if (const auto* reply_to = std::get_if<pending::ReplyTo>(&entry)) {
        if (!ok) set_toast(agent_name(reply_to->agent_id) + ": " + message.value_or(kNotSent));
    } else if (const auto* ask_send = std::get_if<pending::AskSend>(&entry)) {
        std::optional<std::string> text = message;
        // The engine's message wins. For example, ok=false with error "uncertain" and no message
        // sets the turn's error to kAskUncertain.
        if (!text && uncertain(event)) text = kAskUncertain;
        for (auto& turn : model.assistant.turns) {
            // Only the first turn with this id that carries a task is updated.
            if (turn.id != ask_send->turn_id || !turn.task) continue;
            if (ok) {
                turn.task->delivery = text.value_or(kAskSent);
            } else {
                turn.task->error = text.value_or(kAskNotIn);
            }
            break;
        }
    }
    // Focus, History, Launch and Models entries end here.
}

void App::on_launch_result(const Value& event) {
    std::optional<std::string> message = event_text(event, "message");
    // A warning stands in for a missing message, so a successful launch's warning reaches the
    // toast.
    if (!message) message = event_text(event, "warning");
    const bool ok = result_ok(event);
    std::optional<std::string> session = event_text(event, "session");

    model.new_session.launching = false;
    // Recorded before the outcome is applied, tagged with whether an Ask turn started the launch.
    capture_analytics(ok ? "session_started" : "session_start_failed", ask_launch_turn.has_value());

    if (!ok) {
        show_launch_error(message.value_or(kUnknownError));
        return;
    }
    // A launch started by an Ask turn hands its session to that turn and skips the view change and
    // the toast.
    if (ask_launch_turn) {
        std::uint64_t turn = *ask_launch_turn;
        ask_launch_turn.reset();
        ask_launch_result(turn, session);
        return;
    }
    const Instant now = clock_->now();
    // launch_dismissed suppresses both waiting for the session and switching views; it is cleared
    // only on the path that reaches the toast, not when a preview defers it.
    if (session && !launch_dismissed) {
        awaited_session = AwaitedSession{*session, now + kAwaitSession};
        open_awaited_agent();
    }
    // While a launch preview shows, the view change and toast are skipped, and run_timers settles
    // the preview once kLaunchSettle has passed.
    if (model.launch_preview) {
        launch_settle_at = now + kLaunchSettle;
        return;
    }
    if (!launch_dismissed) set_view(model::View::Agents);
    launch_dismissed = false;
    set_toast(message ? "Session started. " + *message : std::string("Session started"));
}

void App::on_history_result(const std::string& id, const Value& event) {
    std::optional<std::string> agent_id = event_text(event, "agentId");
    const bool busy = event_flag(event, "busy").value_or(false);

    // The id is checked against the Ask watch first, then the open chat's request; each path
    // clears its mark and pending entry whether or not it fills the chat.
    if (ask_watch.request_id == id) {
        ask_watch.request_id.reset();
        pending.erase(id);
        auto& watched = model.assistant.watched;
        // Filled only while the same agent is still watched and the engine isn't busy; a busy
        // reply leaves the old messages in place.
        if (watched && agent_id == watched->agent_id && !busy) {
            fill_chat(*watched, event);
            watch_ask_tasks();
        }
        return;
    }
    if (history_request == id) {
        history_request.reset();
        pending.erase(id);
        if (model.chat && agent_id == model.chat->agent_id && !busy) fill_chat(*model.chat, event);
        // The preview ends once the chat has messages or the agent's chat turns out to be
        // unsupported.
        if (model.launch_preview && model.chat && (!model.chat->messages.empty() || !model.chat->supported))
            model.launch_preview.reset();
    }
    // Neither: an older request; its entry stays until its slot is reused.
}

}  // namespace app
