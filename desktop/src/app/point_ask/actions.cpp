// Point & Ask on the UI thread: choosing the region again, taking the
// captured picture, asking the maker's AI about it (and again with the
// maker's AI after the user's own key failed), copying the answer, and
// choosing and sending to an agent. The capture, question and send workers
// answer with worker messages (ask_results.cpp).
#include "app/app.h"
#include "app/helpers.h"
#include "app/shots/crop.h"
#include "app/shots/shrink.h"
#include "app/windows/secondary.h"
#include "app/workers/spawn.h"
#include "common/whole_file.h"
#include "model/debug_log.h"
#include "model/window_description.h"
#include "os/write_atomic.h"

namespace app {

namespace {

// Asked when the first turn is sent with empty input.
constexpr std::string_view kFirstQuestion = "What is this?";
// choose_point_ask_agent clears the problem only when it is exactly this text.
constexpr std::string_view kAgentExited = "That agent has exited. Choose another.";
// Sent to an agent when nothing was typed or asked, but a picture exists.
constexpr std::string_view kLookAtSelection = "Take a look at what I've selected on my screen.";

// Lines are joined with '\n' and no trailing newline; no lines give "".
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// The newest answer that came through whole.
const model::AskTurn* newest_answer(const std::vector<model::AskTurn>& turns) {
    // Scans from the newest turn and skips failed turns or turns with empty answers.
    for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn)
        if (!turn->answer.empty() && !turn->failed) return &*turn;
    return nullptr;
}

}  // namespace

void App::select_region() {
    model.point_ask.phase = model::PointAskPhase::Selecting;
    // The generation read here lets a result that arrives after a newer start be dropped.
    const std::uint64_t generation = point_ask.generation;
    windows::queue_capture(windows.capture, [backends = backends, generation](WorkerSender sender) {
        worker::spawn(
            [sender, backends, generation] { worker::capture_screen(sender, *backends, generation); });
    });
}

void App::on_region_captured(std::uint64_t generation, pv::Result<std::filesystem::path> captured) {
    // The result is dropped when the generation changed or Point & Ask was closed.
    if (generation != point_ask.generation || model.point_ask.phase == model::PointAskPhase::Closed) return;
    model::debug_line("point & ask: capture " + std::to_string(generation) + ": " +
                      (captured.ok() ? captured->string() : captured.error().full_text()));
    if (!captured.ok()) {
        save_region_screenshot(generation, std::move(captured).error());
        return;
    }
    const std::filesystem::path file = std::move(*captured);
    // With no selection, the captured file is removed and a nothing-selected error is recorded.
    if (!point_ask.selected || !point_ask.selection) {
        std::error_code gone;
        std::filesystem::remove(file, gone);
        save_region_screenshot(generation, pv::Error(shots::kNothingSelected));
        return;
    }
    auto bytes = pv::read_whole_file(file);
    std::error_code gone;
    // The captured file is removed whether or not the read succeeded.
    std::filesystem::remove(file, gone);
    if (!bytes.ok()) {
        save_region_screenshot(generation, std::move(bytes).error());
        return;
    }
    // The selection is in the captured picture's pixels; a rectangle that
    // starts left of or above it is cut at its edge.
    const windows::Rect& r = *point_ask.selection;
    // Negative coordinates become 0. A width of x1 - min(x0, x1) is 0 for a reversed edge: x0 =
    // -5, x1 = 40 gives x 0, width 40, while x0 = 50, x1 = 20 gives width 0.
    auto at = [](float v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0u; };
    shots::CropRect crop{at(r.x0), at(r.y0), at(r.x1) - std::min(at(r.x0), at(r.x1)),
                         at(r.y1) - std::min(at(r.y0), at(r.y1))};
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    save_region_screenshot(generation, shots::crop_image_bytes_to_png({data, bytes->size()}, crop));
}

void App::save_region_screenshot(std::uint64_t generation, pv::Result<std::vector<std::uint8_t>> png) {
    // The same staleness check as on_region_captured, because this is also called with worker
    // errors.
    if (generation != point_ask.generation || model.point_ask.phase == model::PointAskPhase::Closed) return;
    std::string problem;
    if (png.ok()) {
        // The file gets a fresh UUID name under local/screenshots and is written atomically. The
        // PNG bytes are kept in memory for asks and sends.
        const std::filesystem::path file =
            folders_.local / "screenshots" / ("point-" + new_uuid_string() + ".png");
        auto written =
            os::write_atomic(file, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
        if (written.ok()) {
            point_ask_picture = std::move(*png);
            model.point_ask.screenshot = model::Capture{model::Capture::State::Ready, file.string(), {}};
            return;
        }
        problem = written.error().full_text();
    } else {
        problem = png.error().full_text();
    }
    // The same substring rule as the New Session capture. A permission case sets no problem text.
    if (problem.find("denied") != std::string::npos || problem.find("cancelled") != std::string::npos) {
        model.point_ask.screenshot = model::Capture{model::Capture::State::PermissionNeeded, {}, {}};
        return;
    }
    model.point_ask.screenshot = model::Capture{model::Capture::State::Failed, {}, problem};
    model.point_ask.problem = "Couldn't take the screenshot: " + problem;
}

void App::ask_point_ask() {
    model::PointAskModel& p = model.point_ask;
    // Without an account session, the question goes to the chosen agent if there is one; otherwise
    // Point & Ask resets and the Vesmark view opens.
    if (!account_session) {
        if (p.recipient) {
            point_ask_to_agent();
            return;
        }
        reset_point_ask();
        set_view(model::View::Vesmark);
        return;
    }
    // Ignored while capturing, sending or asking, so one question runs at a time.
    if (p.screenshot.state == model::Capture::State::Capturing || p.sending || p.asking) return;
    std::string question = trim_white_space(inputs.point_ask);
    // Empty input is allowed only for the first turn, which asks the default question.
    if (question.empty()) {
        if (!p.turns.empty()) return;
        question = std::string(kFirstQuestion);
    }
    inputs.point_ask.clear();
    const bool follow_up = !p.turns.empty();

    vesmark_ai::AskRequest request;
    request.question = question;
    // History carries every earlier turn, failed ones included; the new turn is appended only
    // after.
    for (const model::AskTurn& turn : p.turns) request.history.push_back({turn.question, turn.answer});
    request.context = joined_lines(point_ask::describe_window(p.context));
    request.mode = "point_task";
    if (point_ask_picture) request.image = shots::shrink_for_upload(*point_ask_picture);
    // The user's own key is tried first; use_own_key_fallback resends with this turned off.
    request.use_own_key = true;

    model::AskTurn turn;
    turn.question = std::move(question);
    p.turns.push_back(std::move(turn));
    p.asking = true;

    backends->capture_event(
        "point_ask_asked", pv::json::Value::object({{"follow_up", pv::json::Value::boolean(follow_up), {}}}));
    // The new turn's index is what the answer is matched to.
    start_point_ask_worker(p.turns.size() - 1, std::move(request), account_session->access_token);
}

void App::start_point_ask_worker(std::uint64_t turn_index, vesmark_ai::AskRequest request,
                                 std::string token) {
    model.point_ask.asking = true;
    point_ask_task.reset();
    // The request is stored under its turn index so that a fallback can resend it unchanged.
    point_ask_pending[turn_index] = request;
    // Each start takes the shared counter's next value as its ticket, so that value is always
    // above any earlier ask's ticket.
    const std::uint64_t ticket = point_ask.cancel->fetch_add(1) + 1;
    worker::AnswerAsk ask{worker::AskCall{std::move(request), std::move(token), std::nullopt},
                          true,
                          own_key_slot,
                          point_ask.cancel,
                          ticket,
                          turn_index,
                          true};
    worker::spawn([out = worker_sender(), backends = backends, ask = std::move(ask)]() mutable {
        worker::answer_ask(out, *backends, std::move(ask));
    });
}

void App::use_own_key_fallback(std::uint64_t turn_index) {
    auto& turns = model.point_ask.turns;
    // Runs only with a session, when no ask is running, and for an existing turn marked UseVesmark
    // whose request was stored.
    if (!account_session || model.point_ask.asking || turn_index >= turns.size()) return;
    model::AskTurn& turn = turns[turn_index];
    if (turn.fix != model::Fix::UseVesmark) return;
    auto stored = point_ask_pending.find(turn_index);
    if (stored == point_ask_pending.end()) return;
    vesmark_ai::AskRequest request = stored->second;
    turn.answer.clear();
    turn.failed = false;
    turn.fix.reset();
    turn.note.reset();
    request.use_own_key = false;
    backends->capture_event("own_key_fallback", pv::json::Value::object());
    start_point_ask_worker(turn_index, std::move(request), account_session->access_token);
}

void App::copy_point_ask_answer() {
    // Copies the newest whole answer; nothing changes when there is none.
    if (const model::AskTurn* turn = newest_answer(model.point_ask.turns)) clipboard_text = turn->answer;
}

void App::choose_point_ask_agent(const std::string& agent_id) {
    // The exited-agent problem is cleared only when the new id names a live agent.
    if (model::agent_by_id(model.agents, agent_id) != nullptr && model.point_ask.problem == kAgentExited)
        model.point_ask.problem.reset();
    model.point_ask.recipient = agent_id;
}

void App::point_ask_to_agent() {
    model::PointAskModel& p = model.point_ask;
    if (!p.recipient) return;
    const model::Agent* agent = model::agent_by_id(model.agents, *p.recipient);
    // Checked before the capture and sending checks, so the problem shows even then.
    if (agent == nullptr) {
        p.problem = std::string(kAgentExited);
        return;
    }
    if (p.screenshot.state == model::Capture::State::Capturing || p.sending) return;
    std::string words = trim_white_space(inputs.point_ask);
    // The words fall back from the typed text to the last question, then to the fixed text when a
    // picture exists; with none of these, nothing is sent.
    if (words.empty() && !p.turns.empty()) words = trim_white_space(p.turns.back().question);
    if (words.empty() && point_ask_picture) words = std::string(kLookAtSelection);
    if (words.empty()) return;

    p.sending = true;
    worker::ScreenshotAsk ask;
    ask.parts = {std::move(words)};
    ask.context_lines = point_ask::describe_window(p.context);
    ask.png = point_ask_picture;
    ask.project = agent->cwd;
    // The newest whole answer goes along with the words.
    if (const model::AskTurn* answered = newest_answer(p.turns)) ask.quick_answer = answered->answer;
    ask.agent_id = agent->id;
    ask.generation = point_ask.generation;
    ask.screenshots = folders_.local / "screenshots";
    worker::spawn([out = worker_sender(), backends = backends, ask = std::move(ask)]() mutable {
        worker::screenshot_ask(out, *backends, std::move(ask));
    });
}

}  // namespace app
