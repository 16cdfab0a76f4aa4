// The open Ask thread and the saved conversations: new, open, archive,
// reset and delete, the save to ask-pyrvane.json, and forgetting the
// watched chat of a thread that is left.
#include <algorithm>
#include <cstdio>

#include "app/assistant/flow.h"
#include "app/assistant/saved.h"
#include "app/helpers.h"
#include "model/time_text.h"
#include "os/write_atomic.h"

namespace assistant {

namespace {

// Leaving the thread: a running ask's later results are dropped, and the
// task waiting to launch goes with it.
void abandon(app::App& app) {
    // Each ask records the generation it started with, so bumping the shared counter marks the
    // results of those asks as out of date.
    app.ask.generation->fetch_add(1);
    app.model.assistant.pending_task.reset();
}

}  // namespace

// The order matters. Abandoning first keeps late results out of the thread being archived, and
// archiving must run while the turns are still there.
void start_new_thread(app::App& app) {
    abandon(app);
    archive_conversation(app);
    reset_conversation(app);
}

// The id and the turns are copied first, because archiving stores into `conversations` and may
// invalidate `found`.
void open_conversation(app::App& app, const std::string& id) {
    const auto& saved = app.model.assistant.conversations;
    auto found =
        std::find_if(saved.begin(), saved.end(), [&](const model::Conversation& c) { return c.id == id; });
    if (found == saved.end()) return;
    std::string thread_id = found->id;
    std::vector<model::AssistantTurn> turns = found->turns;

    abandon(app);
    archive_conversation(app);
    reset_conversation(app);

    for (auto& turn : turns) {
        // The counter is raised to the highest loaded id, so new turns and pending tasks get ids
        // above every loaded turn.
        app.ask.last_turn_id = std::max(app.ask.last_turn_id, turn.id);
        // Its request is gone, so the answer can't be asked again.
        if (turn.fix == model::Fix::UseVesmark) turn.fix.reset();
    }
    // The frame's copy starts equal to the loaded turns, so the reopened thread is not taken as
    // changed.
    app.ask.last_seen_turns = turns;
    app.model.assistant.turns = std::move(turns);
    app.ask.thread_id = std::move(thread_id);
    watch_tasks(app);
}

// Only the turns that clone_asked keeps are stored; with none, nothing is saved and no id is made.
// The thread keeps its id across archives, so each archive stores under the same id.
void archive_conversation(app::App& app) {
    app.ask.turns_changed_at.reset();
    std::vector<model::AssistantTurn> kept = model::AssistantTurn::clone_asked(app.model.assistant.turns);
    if (kept.empty()) return;
    if (app.ask.thread_id.empty()) app.ask.thread_id = app::new_uuid_string();
    model::Conversation conversation;
    conversation.id = app.ask.thread_id;
    conversation.title = model::title_from_text(kept.front().question);
    // Negative clock values are clamped to 0 before formatting.
    conversation.updated = model::format_rfc3339_utc(std::max(0.0, app.clock().now_millis()));
    conversation.turns = std::move(kept);
    store_conversation(app.model.assistant.conversations, std::move(conversation));
    save_conversations(app);
}

void reset_conversation(app::App& app) {
    auto& m = app.model.assistant;
    app.ask.pending_asks.clear();
    app.ask.preparing.reset();
    m.turns.clear();
    m.attachments.clear();
    m.attach_problem.reset();
    m.asking = false;
    m.ask_pyrvane_instead = false;
    cancel_pending_request(app);
    // A fresh id is made at once, so the next archive of this thread does not reuse the id of a
    // conversation left behind.
    app.ask.thread_id = app::new_uuid_string();
    app.ask.last_seen_turns.clear();
    app.ask.turns_changed_at.reset();
}

void delete_conversation(app::App& app, const std::string& id) {
    std::erase_if(app.model.assistant.conversations,
                  [&](const model::Conversation& c) { return c.id == id; });
    // Deleting the open thread also leaves it, without archiving, so it is not stored straight
    // back.
    if (id == app.ask.thread_id) {
        abandon(app);
        reset_conversation(app);
    }
    save_conversations(app);
}

void save_conversations(app::App& app) {
    // Without a path, saving is off. A failed write is only reported on stderr, and the list in
    // memory is kept as it is.
    if (!app.ask.conversations_path) return;
    auto written = os::write_atomic(*app.ask.conversations_path,
                                    model::conversations_text(app.model.assistant.conversations));
    if (!written.ok()) {
        std::string line =
            "Pyrvane: couldn't save Ask Pyrvane's conversations: " + written.error().full_text() + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

// This forgets the history request and the followed agent, and clears the watched chat. The next
// run_watch then starts afresh.
void cancel_pending_request(app::App& app) {
    if (app.ask_watch.request_id) {
        app.pending.erase(*app.ask_watch.request_id);
        app.ask_watch.request_id.reset();
    }
    app.ask_watch.requested_at.reset();
    app.ask_watch.agent_id.reset();
    app.model.assistant.watched.reset();
}

}  // namespace assistant
