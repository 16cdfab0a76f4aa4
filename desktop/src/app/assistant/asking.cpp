// One Ask question: the reply to the thread's task agent, or a turn asked
// of the maker's AI with its pictures prepared on a worker first; the
// answer again without the user's own key; a question handed to a running
// agent as a `send` request.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/assistant/context.h"
#include "app/assistant/flow.h"
#include "app/helpers.h"
#include "app/images/ask_pictures.h"
#include "app/workers/spawn.h"
#include "common/utf8.h"
#include "model/ask/tasks.h"
#include "model/time_text.h"

namespace assistant {

using pv::json::Value;

namespace {

// Without an account session there is no token. Each caller here then gives up: ask returns,
// send_prepared clears asking, and retry_without_own_key returns.
std::optional<std::string> access_token(const app::App& app) {
    if (!app.account_session) return std::nullopt;
    return app.account_session->access_token;
}

// Builds each path from its string through the vector's range constructor.
std::vector<std::filesystem::path> as_paths(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
}

// Linear search over the thread's turns by id; nullptr when the turn is gone, which every caller
// checks.
model::AssistantTurn* find_turn(app::App& app, std::uint64_t id) {
    for (auto& turn : app.model.assistant.turns)
        if (turn.id == id) return &turn;
    return nullptr;
}

// The clock's milliseconds are floored and scaled to nanoseconds before formatting, e.g. 1500.7 ms
// becomes 1500 and then 1,500,000,000 ns.
std::string now_text(const app::App& app) {
    const double ms = app.clock().now_millis();
    return model::format_rfc3339_utc_nanos(static_cast<std::int64_t>(std::floor(ms)) * 1'000'000);
}

// The error_code overload makes a path that can't be checked count as missing instead of throwing.
bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The attachments, then the pictures of the earlier turns from the newest
// back that are still on disk; at most six.
std::vector<std::filesystem::path> pictures_to_send(const model::AssistantModel& m) {
    std::vector<std::filesystem::path> out;
    for (const auto& path : m.attachments) {
        // The cap is checked before each add, so the result never exceeds kAskPictures.
        // Attachments fill it first and are taken without an existence check.
        if (out.size() == images::kAskPictures) return out;
        out.emplace_back(path);
    }
    // Walks the turns newest first, so when the cap is hit the oldest pictures are the ones left
    // out; a picture deleted from disk is skipped.
    for (auto turn = m.turns.rbegin(); turn != m.turns.rend(); ++turn)
        for (const auto& path : turn->images) {
            if (out.size() == images::kAskPictures) return out;
            if (exists(path)) out.emplace_back(path);
        }
    return out;
}

// The prepared ask becomes the turn and its request.
void send_prepared(app::App& app, PreparingAsk asked, images::Jpegs pictures) {
    auto& m = app.model.assistant;
    auto token = access_token(app);
    // Without a token the ask is dropped by clearing asking; the box and the attachments stay as
    // they were, so the user can try again.
    if (!token) {
        m.asking = false;
        return;
    }
    // What was typed while the pictures were prepared stays in the box.
    std::string& box = app.inputs.assistant;
    // Only the exact text that was asked is removed. Example: asked "hi", box now "hi there"
    // leaves " there". If the user edited the start, the box is left whole.
    if (box.starts_with(asked.typed)) box.erase(0, asked.typed.size());
    // Removes one copy of each attachment that was sent; pictures attached while preparing stay
    // for the next ask.
    for (const auto& sent : asked.attachments) {
        auto it = std::find(m.attachments.begin(), m.attachments.end(), sent);
        if (it != m.attachments.end()) m.attachments.erase(it);
    }
    m.attach_problem.reset();

    vesmark_ai::AskRequest request;
    // History is built before the new turn is pushed, so it holds only earlier turns, and failed
    // ones are left out.
    for (const auto& turn : m.turns)
        if (!turn.failed) request.history.push_back({turn.question, turn.answer});

    model::AssistantTurn turn;
    turn.id = ++app.ask.last_turn_id;
    turn.question = asked.question;
    turn.images = asked.attachments;
    m.turns.push_back(turn);

    request.question = asked.question;
    // The note counts only this turn's attachments, not the earlier turns' pictures that are also
    // sent.
    request.context = image_context_note(system_context(app.model.agents, asked.question, model::kOnWindows),
                                         asked.attachments.size());
    request.mode = "chat";
    // Exactly one picture goes in `image`; any other count, including none, goes in `images`.
    if (pictures.size() == 1) {
        request.image = std::move(pictures.front());
    } else {
        request.images = std::move(pictures);
    }
    // The first attempt uses the user's own key; retry_without_own_key turns this off and sends
    // the stored request again.
    request.use_own_key = true;
    // The new turn is already in the list, so follow_up is true only when the thread had turns
    // before it.
    app.backends->capture_event("assistant_asked",
                                Value::object({{"follow_up", Value::boolean(m.turns.size() > 1), {}}}));
    spawn_ask_worker(app, turn.id, std::move(request), std::move(token));
}

}  // namespace

void ask(app::App& app) {
    auto& m = app.model.assistant;
    // The flag is cleared before any branch, so it applies to this one ask only.
    const bool instead = m.ask_pyrvane_instead;
    m.ask_pyrvane_instead = false;

    // A thread whose task agent takes replies answers through that agent.
    const model::Agent* agent = instead ? nullptr : model::reply_candidate(m.turns, app.model.agents);
    // A reply to the thread's task agent needs neither a token nor an idle ask, and it is sent at
    // once, with no picture preparation.
    if (agent != nullptr) {
        std::string text(pv::trim_white_space(app.inputs.assistant));
        // The attachments leave the model at once; when both they and the text are empty, the
        // return below loses nothing.
        std::vector<std::string> attached = std::exchange(m.attachments, {});
        if (text.empty()) {
            if (attached.empty()) return;
            text = std::string(attached.size() == 1 ? kOneImage : kImages);
        }
        app.inputs.assistant.clear();
        m.attach_problem.reset();
        // The attachment note is added even when the text is only the stock image question.
        text += images::attachment_note(as_paths(attached));
        const std::string agent_id = agent->id;
        app.reply_to_agent(agent_id, std::move(text));
        return;
    }

    // Only one ask runs at a time, and only when signed in.
    if (!access_token(app) || m.asking) return;
    std::string text(pv::trim_white_space(app.inputs.assistant));
    if (text.empty()) {
        if (m.attachments.empty()) return;
        text = std::string(m.attachments.size() == 1 ? kOneImage : kImages);
    }

    // Keeps the untrimmed box text for the prefix erase in send_prepared, the trimmed question, a
    // copy of the attachments and the generation current now.
    PreparingAsk asked{app.inputs.assistant, std::move(text), m.attachments, app.ask.generation->load()};
    std::vector<std::filesystem::path> paths = pictures_to_send(m);
    // Set before either branch, so a second press while pictures are being prepared stops at the
    // check above.
    m.asking = true;
    if (paths.empty()) {
        send_prepared(app, std::move(asked), {});
        return;
    }
    // Decoding and shrinking large photos takes a while: the frame goes on.
    app.ask.preparing = std::move(asked);
    // The worker carries the generation back as cancel_value, so on_pictures_prepared can tell a
    // stale result.
    worker::spawn(
        [out = app.worker_sender(), paths = std::move(paths), generation = app.ask.preparing->generation] {
            out.send(app::WorkerMessage::AskPrepared{images::prepare_for_ask(paths), generation});
        });
}

void on_pictures_prepared(app::App& app, app::WorkerMessage::AskPrepared& m) {
    // Drops the result when no preparation is pending, when it belongs to another preparation, or
    // when the generation has moved since it started.
    if (!app.ask.preparing || app.ask.preparing->generation != m.cancel_value ||
        app.ask.generation->load() != m.cancel_value)
        return;
    PreparingAsk asked = std::move(*app.ask.preparing);
    app.ask.preparing.reset();
    // A picture that couldn't be read ends the ask with a problem text; the box and the
    // attachments are kept for another try.
    if (!m.pictures) {
        app.model.assistant.attach_problem = std::string(kPictureUnread);
        app.model.assistant.asking = false;
        return;
    }
    send_prepared(app, std::move(asked), std::move(*m.pictures));
}

void spawn_ask_worker(app::App& app, std::uint64_t turn_id, vesmark_ai::AskRequest request,
                      std::optional<std::string> token) {
    app.model.assistant.asking = true;
    // fetch_add returns the old value, so adding 1 gives the new one (4 becomes 5, and this ask
    // runs under 5). Older asks then see a different shared value and stop forwarding.
    const std::uint64_t generation = app.ask.generation->fetch_add(1) + 1;
    // The request is copied per turn before it is moved into the job, so retry_without_own_key can
    // send it again.
    app.ask.pending_asks[turn_id] = AskRequest{generation, request};
    worker::AnswerAsk job{worker::AskCall{std::move(request), std::move(token), std::nullopt},
                          true,
                          app.own_key_slot,
                          app.ask.generation,
                          generation,
                          turn_id,
                          false};
    // The job's own-key flag follows the request's flag, whatever was set in the initializer.
    job.use_own_key = job.call.request.use_own_key;
    worker::spawn([out = app.worker_sender(), backends = app.backends, job = std::move(job)]() mutable {
        worker::answer_ask(out, *backends, std::move(job));
    });
}

void retry_without_own_key(app::App& app, std::uint64_t turn_id) {
    auto token = access_token(app);
    if (!token || app.model.assistant.asking) return;
    model::AssistantTurn* turn = find_turn(app, turn_id);
    // A retry is only offered for a turn whose fix is UseVesmark, and only while its request is
    // still stored.
    if (turn == nullptr || turn->fix != model::Fix::UseVesmark) return;
    auto entry = app.ask.pending_asks.find(turn_id);
    if (entry == app.ask.pending_asks.end()) return;
    // The stored request is taken out here; spawn_ask_worker files it again under the new
    // generation.
    vesmark_ai::AskRequest request = std::move(entry->second.request);
    app.ask.pending_asks.erase(entry);
    // The turn is reset so the new answer starts empty, without the earlier failure, fix or via.
    turn->answer.clear();
    turn->failed = false;
    turn->fix.reset();
    turn->via.reset();
    request.use_own_key = false;
    app.backends->capture_event("own_key_fallback", Value::object({}));
    spawn_ask_worker(app, turn_id, std::move(request), std::move(token));
}

void send_to_agent(app::App& app, std::string question, const std::string& agent_id, std::uint64_t turn_id) {
    const model::Agent* agent = model::agent_by_id(app.model.agents, agent_id);
    model::AssistantTurn* turn = find_turn(app, turn_id);
    // Does nothing when the agent has stopped or the turn is gone.
    if (agent == nullptr || turn == nullptr) return;

    model::TaskLink link;
    link.kind = agent->kind;
    link.folder = agent->cwd.value_or("");
    link.prompt = question;
    link.images = turn->images;
    link.agent_id = agent->id;
    // One new key per send is kept in the link and also passed as the request's "key".
    link.send_key = app::new_uuid_string();
    link.sent_at = now_text(app);
    link.sent = true;
    // The task is set on the turn before sending, so a failed send below can record its error on
    // it.
    turn->task = link;
    turn->started = "Sent to @" + agent->handle;

    app.backends->capture_event(
        "assistant_sent",
        Value::object({{"kind", Value::string(agent->kind), {}},
                       {"route", Value::string(agent->route ? agent->route->via : std::string("none")), {}},
                       {"bus", Value::boolean(agent->bus_id.has_value()), {}}}));
    std::string text = question + images::attachment_note(as_paths(turn->images));
    send_prompt_to_agent(app, agent->id, std::move(text), link.send_key, turn_id);
}

void send_prompt_to_agent(app::App& app, const std::string& agent_id, std::string text,
                          std::optional<std::string> key, std::uint64_t turn_id) {
    // A missing key goes out as a null JSON value; send_request gives no id when the request
    // couldn't go out.
    auto id = app.send_request(Value::object({{"type", Value::string("send"), {}},
                                              {"agentId", Value::string(agent_id), {}},
                                              {"text", Value::string(std::move(text)), {}},
                                              {"key", key ? Value::string(*key) : Value(), {}}}));
    if (!id) {
        model::AssistantTurn* turn = find_turn(app, turn_id);
        // The turn's task shows that the engine isn't running; there is no retry.
        if (turn != nullptr && turn->task) turn->task->error = std::string(kEngineDown);
        return;
    }
    // Records the request id as a pending AskSend for this turn.
    app.pending[*id] = app::pending::AskSend{turn_id};
}

}  // namespace assistant
