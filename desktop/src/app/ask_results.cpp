// The results of Ask, Point & Ask, captures, pickers, images and dictation.
// Each first checks the counter or generation of its feature, so that a
// result that arrives after the user moved on changes nothing.
#include <algorithm>
#include <cctype>

#include "app/helpers.h"
#include "app/workers/results.h"
#include "model/debug_log.h"

namespace app::results {

namespace {

// Searches linearly by id and returns null once the turn is gone, for example after the
// conversation was reset.
model::AssistantTurn* find_turn(App& app, std::uint64_t id) {
    for (auto& turn : app.model.assistant.turns)
        if (turn.id == id) return &turn;
    return nullptr;
}

// Strips leading and trailing whitespace, so an all-space text becomes empty. The unsigned char
// cast keeps isspace defined for bytes above 127.
std::string trimmed(const std::string& text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(start, end - start);
}

// A failed or empty answer written into its turn.
template <class Turn>
void finish_turn(Turn& turn, const std::optional<model::AskError>& failure) {
    // A failure takes precedence over any text. An empty answer without a failure becomes
    // kNoAnswer and is marked failed, while a non-empty answer is left as it is.
    if (failure) {
        model::apply_ask_failure(turn, *failure);
    } else if (turn.answer.empty()) {
        turn.answer = std::string(kNoAnswer);
        turn.failed = true;
    }
}

// Ends the capture that hid the edge pill.
void end_capture(App& app) {
    app.windows.capture.capture_pending = false;
    app.windows.capture.pending = nullptr;
}

}  // namespace

void ask_event(App& app, WorkerMessage::AskEvent& m) {
    // Events from a run whose generation has since been bumped are dropped, for example after
    // hand_over_to_ask increments it.
    if (m.cancel_value != app.ask.generation->load()) return;
    model::AssistantTurn* turn = find_turn(app, m.turn_id);
    if (!turn) return;
    if (auto* piece = std::get_if<vesmark_ai::TextPiece>(&m.event)) {
        turn->answer += piece->text;
    } else if (auto* via = std::get_if<vesmark_ai::Via>(&m.event)) {
        turn->via = std::move(via->text);
    } else if (auto* task = std::get_if<vesmark_ai::TaskSuggestion>(&m.event)) {
        // A suggestion that names a handle goes to the first live agent that can reply and has
        // that handle. If no handle is named or no agent matches, it becomes a pending task linked
        // to this turn.
        if (!task->to.empty()) {
            for (const model::Agent& agent : app.model.agents) {
                if (!model::is_live(agent) || !agent.can_reply || agent.handle != task->to) continue;
                app.hand_offs.send_to_agent(app, std::move(task->prompt), agent.id, m.turn_id);
                return;
            }
        }
        app.hand_offs.start_pending_task(app, TaskStart{std::move(task->prompt), std::move(task->agent),
                                                        std::move(task->project), m.turn_id});
    }
}

void ask_done(App& app, WorkerMessage::AskDone& m) {
    if (m.cancel_value != app.ask.generation->load()) return;
    model::AssistantTurn* turn = find_turn(app, m.turn_id);
    if (turn) finish_turn(*turn, m.failure);
    // The pending entry is kept only while the turn's fix is UseVesmark. It is erased when the
    // turn no longer exists.
    if (!turn || turn->fix != model::Fix::UseVesmark) app.ask.pending_asks.erase(m.turn_id);
    // Asking is cleared even when the turn was not found, so the panel never stays busy.
    app.model.assistant.asking = false;
}

void point_ask_event(App& app, WorkerMessage::PointAskEvent& m) {
    if (m.cancel_value != app.point_ask.cancel->load()) return;
    auto& turns = app.model.point_ask.turns;
    // The index is checked because the turn list may have shrunk since the request started.
    if (m.turn_index >= turns.size()) return;
    model::AskTurn& turn = turns[m.turn_index];
    if (auto* piece = std::get_if<vesmark_ai::TextPiece>(&m.event)) {
        turn.answer += piece->text;
    } else if (auto* via = std::get_if<vesmark_ai::Via>(&m.event)) {
        turn.via = std::move(via->text);
    } else if (auto* task = std::get_if<vesmark_ai::TaskSuggestion>(&m.event)) {
        // The suggestion is only stored here and is acted on in point_ask_done; a later suggestion
        // replaces an earlier one.
        app.point_ask_task =
            PointAskTask{std::move(task->prompt), std::move(task->agent), std::move(task->project)};
    }
}

namespace {

// A Point & Ask answer that came with a task: the exchange moves into a new
// Ask thread, whose one turn starts the task.
void hand_over_to_ask(App& app, const model::AskTurn& turn) {
    // The task is moved out and the optional cleared, so the same task cannot be started twice.
    PointAskTask task = std::move(*app.point_ask_task);
    app.point_ask_task.reset();
    // These are copies, because turn refers into the Point & Ask state that reset_point_ask clears
    // below.
    std::string question = turn.question;
    std::string answer = turn.answer;
    std::optional<std::string> screenshot;
    if (app.model.point_ask.screenshot.state == model::Capture::State::Ready)
        screenshot = app.model.point_ask.screenshot.path;
    std::optional<model::AppContext> context = app.model.point_ask.context;

    // Bumping the generation first makes any in-flight Ask messages stale before the conversation
    // is archived and reset.
    app.ask.generation->fetch_add(1);
    if (app.archive_conversation) app.archive_conversation(app);
    app.hand_offs.reset_conversation(app);

    // The new turn already holds the Point & Ask exchange, so the task started below is tied to
    // this turn's id.
    std::uint64_t id = ++app.ask.last_turn_id;
    model::AssistantTurn fresh;
    fresh.id = id;
    fresh.question = question;
    fresh.answer = answer;
    app.model.assistant.turns.push_back(std::move(fresh));

    app.hand_offs.start_pending_task(
        app, TaskStart{std::move(task.prompt), std::move(task.agent), std::move(task.project), id,
                       std::move(question), std::move(answer), std::move(screenshot), std::move(context)});
    // The reset comes only after every value has been handed over, then the view switches to the
    // assistant.
    app.reset_point_ask();
    app.set_view(model::View::Assistant);
}

}  // namespace

void point_ask_done(App& app, WorkerMessage::PointAskDone& m) {
    if (m.cancel_value != app.point_ask.cancel->load()) return;
    auto& turns = app.model.point_ask.turns;
    bool inside = m.turn_index < turns.size();
    if (inside) {
        model::AskTurn& turn = turns[m.turn_index];
        // The hand-over happens only on success with a non-empty answer and a stored task.
        if (!m.failure && !turn.answer.empty() && app.point_ask_task) {
            hand_over_to_ask(app, turn);
            return;
        }
        finish_turn(turn, m.failure);
        // A failure discards the stored task, so it cannot attach to a later answer.
        if (m.failure) app.point_ask_task.reset();
    }
    // Same rule as ask_done: the pending entry is kept only for a UseVesmark fix and is erased
    // when the index is out of range.
    if (!inside || turns[m.turn_index].fix != model::Fix::UseVesmark)
        app.point_ask_pending.erase(m.turn_index);
    app.model.point_ask.asking = false;
}

void point_ask_to_agent(App& app, WorkerMessage::PointAskToAgent& m) {
    // A stale result is dropped without clearing the sending state.
    if (m.generation != app.point_ask.generation) return;
    app.model.point_ask.sending = false;
    if (m.result.ok()) {
        app.reply_to_agent(m.agent_id, std::move(*m.result));
        app.reset_point_ask();
    } else {
        // On error the Point & Ask state is kept and the message is shown, so the user can try
        // again.
        app.model.point_ask.problem = m.result.error().message;
    }
}

void screenshot_saved(App& app, WorkerMessage::ScreenshotSaved& m) {
    end_capture(app);
    // The target string picks the receiver, and any other target is ignored. The capture has
    // already ended in either case.
    if (m.target == "__new") {
        app.hand_offs.on_capture_result(app, m.generation, std::move(m.result));
    } else if (m.target == "__point") {
        app.on_region_captured(m.generation, std::move(m.result));
    }
}

void screen_captured(App& app, WorkerMessage::ScreenCaptured& m) {
    end_capture(app);
    // The frozen screen is taken only while the same Point & Ask session is still selecting.
    if (m.generation != app.point_ask.generation ||
        app.model.point_ask.phase != model::PointAskPhase::Selecting)
        return;
    if (m.result.ok()) {
        // The select window uploads the new picture on its next frame.
        app.point_ask_frozen = std::move(*m.result);
        // The selection state is cleared because any earlier selection was made over the old
        // picture.
        app.select_state = {};
        app.point_ask_frozen_changed = true;
    } else {
        model::debug_line("point & ask: no frozen screen (" + m.result.error().message +
                          "); the overlay is transparent");
    }
}

void region_cropped(App& app, WorkerMessage::RegionCropped& m) {
    app.hand_offs.save_region_screenshot(app, m.generation, std::move(m.result));
}

void folder_picked(App& app, WorkerMessage::FolderPicked& m) {
    app.windows.panel.picker_open = false;
    if (!m.result.ok()) {
        // A cancelled picker stays silent; cancellation is detected by the substring "cancelled"
        // in the message.
        if (m.result.error().message.find("cancelled") == std::string::npos)
            app.set_toast(m.result.error().message);
        return;
    }
    app.inputs.new_session.folder = m.result->string();
}

void images_loaded(App& app, WorkerMessage::ImagesLoaded& m) {
    app.windows.panel.picker_open = false;
    auto& assistant = app.model.assistant;
    assistant.attach_problem.reset();
    if (!m.result.ok()) {
        const std::string text = m.result.error().full_text();
        if (text.find("cancelled") == std::string::npos) assistant.attach_problem = text;
        return;
    }
    std::vector<images::AttachmentImage>& images = *m.result;
    // The number of free slots is clamped at zero. With one slot left and two images picked, the
    // first is attached and the limit message is set.
    std::size_t room =
        assistant.attachments.size() >= kMaxAttachments ? 0 : kMaxAttachments - assistant.attachments.size();
    if (images.size() > room)
        assistant.attach_problem = "Up to " + std::to_string(kMaxAttachments) + " images on one message.";
    for (std::size_t i = 0; i < images.size() && i < room; ++i)
        assistant.attachments.push_back(images[i].path.string());
    // Increments compose_focus after a successful load, even when no image fitted.
    ++app.model.compose_focus;
}

void transcribed(App& app, WorkerMessage::Transcribed& m) {
    // For a current result, the recording flags are cleared before the result is checked, so a
    // failure still ends recording in the UI.
    if (m.generation != app.dictation.generation) return;
    app.dictation.recording = false;
    app.dictation.for_point_ask = false;
    app.model.dictating = false;
    app.model.point_ask.listening = false;
    if (!m.result.ok()) {
        app.set_toast("Dictation: " + m.result.error().message);
        return;
    }
    std::string text = trimmed(*m.result);
    if (text.empty()) {
        app.set_toast(std::string(kNotCaught));
        return;
    }
    if (m.target == "assistant") {
        append_spaced(app.inputs.assistant, text);
    } else if (m.target == "point") {
        append_spaced(app.inputs.point_ask, text);
    } else if (m.target.starts_with("reply:")) {
        // substr(6) drops "reply:" to get the draft key, and operator[] creates the draft when it
        // is missing. New text is joined with one space.
        model::Draft& draft = app.inputs.drafts.drafts[m.target.substr(6)];
        draft.text = draft.text.empty() ? text : draft.text + " " + text;
    }
}

void speech_setup(App& app, WorkerMessage::SpeechSetup& m) {
    if (auto* running = std::get_if<SpeechSetupRunning>(&m.report)) {
        // Progress is shown only while a setup run exists and only when the percent changed.
        if (!app.speech_setup || app.speech_setup->shown_percent == running->percent) return;
        app.speech_setup->shown_percent = running->percent;
        app.show_dictation_setup_progress(running->percent);
        return;
    }
    if (!app.speech_setup) return;
    // The run is moved out and cleared before reporting, so a second finished report does nothing.
    SpeechSetupRun run = std::move(*app.speech_setup);
    app.speech_setup.reset();
    auto& finished = std::get<SpeechSetupFinished>(m.report);
    if (!finished.result.ok()) {
        std::string why = trimmed(finished.result.error().full_text());
        while (!why.empty() && why.back() == '.') why.pop_back();
        app.set_toast("Couldn't set up dictation: " + trimmed(why) + ". Try again.");
        return;
    }
    // Without a target the setup was run on its own; with one, recording starts straight away for
    // that target.
    if (!run.target) {
        app.set_toast(std::string(kSpeechReady));
        return;
    }
    app.set_toast(std::string(kSpeechListening));
    app.hand_offs.start_recording(app, *run.target);
}

}  // namespace app::results
