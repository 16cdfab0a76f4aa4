// A task an Ask answer proposes: the agent kind and folder it starts with
// (waiting up to 20 s for the engine's installed report), its launch with
// the turn as origin, the launch's result, and sending or starting it again.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/app_log.h"
#include "app/assistant/flow.h"
#include "app/assistant/task_choice.h"
#include "app/home_folder.h"
#include "app/images/ask_pictures.h"
#include "model/agents/kinds.h"
#include "model/time_text.h"

namespace assistant {

using pv::json::Value;

namespace {

// A linear search by id. The pointer stays valid only until the turns vector changes.
model::AssistantTurn* find_turn(app::App& app, std::uint64_t id) {
    for (auto& turn : app.model.assistant.turns)
        if (turn.id == id) return &turn;
    return nullptr;
}

// The line is stamped with the clock's wall time floored to whole milliseconds, so a test clock
// gives predictable stamps.
void log_line(app::App& app, std::string_view message) {
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(static_cast<std::int64_t>(std::floor(app.clock().now_millis()))));
    app::append_log_to(app.folders().local / "logs", at, message);
}

// The request id is discarded, so no reply to this request is tracked here.
void request_installed_refresh(app::App& app) {
    (void)app.send_request(Value::object({{"type", Value::string("installed.refresh"), {}}}));
}

bool has(const std::vector<std::string>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Each picture of the thread once (compared as paths), still on disk, the
// last ten.
std::vector<std::string> thread_images(const std::vector<model::AssistantTurn>& turns) {
    std::vector<std::string> kept;
    std::vector<std::filesystem::path> seen;
    for (const auto& turn : turns)
        for (const auto& image : turn.images) {
            const std::filesystem::path path = std::filesystem::path(image).lexically_normal();
            if (std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
            std::error_code ec;
            if (!std::filesystem::is_regular_file(path, ec)) continue;
            seen.push_back(path);
            kept.push_back(image);
        }
    if (kept.size() > kTaskImages) kept.erase(kept.begin(), kept.end() - kTaskImages);
    return kept;
}

}  // namespace

// Without an installed report, the task becomes the single queued task, replacing any earlier one,
// with a closure that calls this function again. A refresh is also requested. The closure holds
// `app` by reference.
void start_pending_task(app::App& app, app::TaskStart task) {
    auto& session = app.model.new_session;
    if (!session.installed) {
        request_installed_refresh(app);
        const std::uint64_t turn_id = task.turn_id;
        app.ask.queued_task = QueuedTask{turn_id, app.clock().now(),
                                         [&app, task = std::move(task)] { start_pending_task(app, task); }};
        return;
    }

    // The harness status is passed only when the model has a harness entry; otherwise the choice
    // sees it as unreported.
    std::optional<model::HarnessState> harness;
    if (app.model.harness) harness = app.model.harness->status;
    const AgentChoiceInput choice{session, harness, app.model.prefs.task_agent};
    std::optional<std::string> kind = choose_agent_kind(choice, task.agent);
    // The report is present here, so no kind means the installed list is empty. The problem is
    // shown on the turn and a fresh report is requested.
    if (!kind) {
        request_installed_refresh(app);
        if (auto* turn = find_turn(app, task.turn_id)) turn->task_problem = std::string(kNoAgent);
        return;
    }

    // A folder problem is shown on the turn as it is, and no pending task is made.
    FolderChoice folder = choose_folder(task.project, app::home_folder(), session.folders, app.model.agents);
    if (folder.problem) {
        if (auto* turn = find_turn(app, task.turn_id)) turn->task_problem = std::move(folder.problem);
        return;
    }

    std::string prompt = task.prompt;
    const auto& turns = app.model.assistant.turns;
    auto at = std::find_if(turns.begin(), turns.end(),
                           [&](const model::AssistantTurn& t) { return t.id == task.turn_id; });
    // With a screenshot, or when the turn is gone, the answer's prompt is used unchanged.
    // Otherwise the first turn of the thread uses its trimmed question.
    if (!task.screenshot && at != turns.end())
        prompt = task_prompt(at->question, task.prompt, at != turns.begin());

    // The pending task's id is taken from the same counter as turn ids.
    model::PendingTask pending;
    pending.id = ++app.ask.last_turn_id;
    pending.turn = task.turn_id;
    pending.prompt = std::move(prompt);
    pending.kind = std::move(*kind);
    pending.folder = std::move(folder.folder);
    pending.screenshot = std::move(task.screenshot);
    pending.context = std::move(task.context);
    pending.images = thread_images(turns);
    // This replaces any earlier pending task, which waits here until launch_task takes it.
    app.model.assistant.pending_task = std::move(pending);
}

// The pending task is taken out first, so a second call does nothing. The task runs in the
// background only when hosted sessions are available and the kind needs no sign-in. A kind listed
// in never_set_up needs a sign-in.
void launch_task(app::App& app) {
    auto& m = app.model.assistant;
    if (!m.pending_task) return;
    model::PendingTask task = std::move(*m.pending_task);
    m.pending_task.reset();
    app.backends->capture_event("assistant_task", Value::object({{"kind", Value::string(task.kind), {}}}));

    const bool sign_in = has(app.model.new_session.never_set_up, task.kind);
    const bool hosted = app.model.new_session.in_pyrvane_available;
    const bool background = !sign_in && hosted;

    model::AssistantTurn* turn = find_turn(app, task.turn);
    // A turn that is gone drops the task, after the event has already been captured.
    if (turn == nullptr) return;
    turn->task_problem.reset();
    model::TaskLink link;
    link.kind = task.kind;
    link.folder = task.folder;
    link.prompt = task.prompt;
    link.images = task.images;
    const double ms = app.clock().now_millis();
    // The wall time is floored to milliseconds and written with nanosecond precision (ms ×
    // 1,000,000). The not-seen check parses this value back.
    link.started_at = model::format_rfc3339_utc_nanos(static_cast<std::int64_t>(std::floor(ms)) * 1'000'000);
    link.in_terminal = !hosted;
    link.sign_in = sign_in;
    turn->task = std::move(link);

    const char* how = sign_in  ? "in a terminal window to sign in"
                      : hosted ? "in the background"
                               : "in a terminal window";
    log_line(app, "Ask Pyrvane: starting " + task.kind + " " + how);

    sessions::SessionLaunch launch;
    launch.origin = task.turn;
    launch.app_context = task.context;
    launch.kind = task.kind;
    launch.folder = task.folder;
    launch.prompt = task.prompt;
    launch.images.assign(task.images.begin(), task.images.end());
    if (task.screenshot) launch.screenshot = std::filesystem::path(*task.screenshot);
    launch.toolkit = true;
    launch.bus = app.model.prefs.bus_for_sessions;
    launch.background = background;
    // A true result ends here. On false, the turn is told that another session is still starting.
    if (app.launch_session(std::move(launch))) return;

    // The turn is looked up again because launch_session may have changed the turns since the
    // first lookup.
    turn = find_turn(app, task.turn);
    if (turn != nullptr && turn->task) {
        log_line(app, "Ask Pyrvane: " + task.kind + " not started, another session is still starting");
        turn->task->error = std::string(kStillStarting);
    }
}

// A task already sent is sent again as a prompt to its linked agent, with the images noted in the
// text, but only while that agent is live and can reply. Otherwise the turn shows the agent-gone
// error. A task not yet sent is turned back into a pending task and launched again. It keeps its
// prompt, kind, folder and images, but not its screenshot or app context.
void deliver_task(app::App& app, std::uint64_t turn_id) {
    model::AssistantTurn* turn = find_turn(app, turn_id);
    if (turn == nullptr || !turn->task) return;
    model::TaskLink& task = *turn->task;
    if (task.sent) {
        task.error.reset();
        std::vector<std::filesystem::path> paths(task.images.begin(), task.images.end());
        std::string text = task.prompt + images::attachment_note(paths);
        const model::Agent* agent =
            task.agent_id ? model::agent_by_id(app.model.agents, *task.agent_id) : nullptr;
        if (agent != nullptr && model::is_live(*agent) && agent->can_reply) {
            send_prompt_to_agent(app, agent->id, std::move(text), task.send_key, turn_id);
        } else {
            task.error = std::string(kAgentGone);
        }
        return;
    }
    model::TaskLink taken = std::move(task);
    turn->task.reset();
    model::PendingTask pending;
    pending.id = ++app.ask.last_turn_id;
    pending.turn = turn_id;
    pending.prompt = std::move(taken.prompt);
    pending.kind = std::move(taken.kind);
    pending.folder = std::move(taken.folder);
    pending.images = std::move(taken.images);
    app.model.assistant.pending_task = std::move(pending);
    launch_task(app);
}

// A failed launch stores its message as the task's error. A success records the session id when
// there is one (a terminal launch has none) and sets the turn's started note. The thread's tasks
// are then checked again, so an agent that is already visible gets linked at once.
void on_launch_result(app::App& app, std::uint64_t turn_id, pv::Result<std::optional<std::string>> outcome) {
    model::AssistantTurn* turn = find_turn(app, turn_id);
    if (turn == nullptr || !turn->task) return;
    model::TaskLink& task = *turn->task;
    if (!outcome.ok()) {
        log_line(app, "Ask Pyrvane: " + task.kind + " couldn't start: " + outcome.error().message);
        task.error = outcome.error().message;
    } else {
        log_line(app, "Ask Pyrvane: " + task.kind + " started, session " +
                          outcome->value_or("none (a terminal window)"));
        if (*outcome) task.session = **outcome;
        turn->started =
            "Started " + model::agent_display_name(task.kind) + " in " + folder_label(task.folder);
    }
    watch_tasks(app);
}

}  // namespace assistant
