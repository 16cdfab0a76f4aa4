// The launch of a new agent session, from the New Session form or an Ask
// task: one launch outstanding at a time, the maker's harness prepared
// first when it is missing, the choices remembered, then the engine's
// `launch` request. A session that runs inside Pyrvane shows a preview until
// its chat opens; "Try in Terminal" starts the same launch in a terminal
// window. The launch's result is applied in engine_results.cpp.
#include <algorithm>

#include "app/app.h"
#include "app/home_folder.h"
#include "app/report_helpers.h"
#include "model/debug_log.h"

namespace app {

using pv::json::Value;

namespace {

// The error text show_launch_error gets when send_request returns no id for the launch request.
constexpr const char* kEngineNotRunning = "Pyrvane's engine isn't running.";
// The agent kind whose launch waits for its harness; it is compared with launch.kind and looked up
// in the installed list.
constexpr std::string_view kHarnessKind = "vesmark";

// Turns a missing text into JSON null, so the request always carries the member.
Value text_or_null(const std::optional<std::string>& text) { return text ? Value::string(*text) : Value(); }

// True when any pending entry is a Launch. Together with the form's launching flag, this keeps one
// launch outstanding at a time.
bool has_pending_launch(const PendingTable& pending) {
    return std::any_of(pending.begin(), pending.end(), [](const auto& entry) {
        return std::holds_alternative<pending::Launch>(entry.second);
    });
}

// The engine's `launch` request for a launch (without its requestId).
Value launch_request(const sessions::SessionLaunch& launch, const model::Prefs& prefs) {
    // Paths go as strings, and a missing screenshot or app context goes as null. "computer" and
    // "askFirst" come from prefs, not from the launch.
    std::vector<Value> images;
    for (const auto& image : launch.images) images.push_back(Value::string(image.string()));
    std::optional<std::string> screenshot;
    if (launch.screenshot) screenshot = launch.screenshot->string();
    std::optional<std::string> context;
    if (launch.app_context) context = launch.app_context->describe(model::kOnWindows);
    return Value::object({
        {"type", Value::string("launch"), {}},
        {"kind", Value::string(launch.kind), {}},
        {"cwd", Value::string(launch.folder), {}},
        {"prompt", Value::string(launch.prompt), {}},
        {"screenshot", text_or_null(screenshot), {}},
        {"images", Value::array(std::move(images)), {}},
        {"model", text_or_null(launch.model), {}},
        {"context", text_or_null(context), {}},
        {"toolkit", Value::boolean(launch.toolkit), {}},
        {"bus", Value::boolean(launch.bus), {}},
        {"computer", Value::boolean(prefs.computer_use), {}},
        {"askFirst", Value::boolean(prefs.ask_first), {}},
        {"background", Value::boolean(launch.background), {}},
    });
}

}  // namespace

// Returns false only when a launch is already outstanding; every other path returns true, even one
// that ends in an error or waits for the harness. ask_launch_turn is set first so that
// show_launch_error can route a failure back to the Ask turn.
bool App::launch_session(sessions::SessionLaunch launch) {
    if (model.new_session.launching || has_pending_launch(pending)) return false;
    ask_launch_turn = launch.origin;

    if (launch.origin) {
        model::debug_line("launch for Ask Pyrvane's turn " + std::to_string(*launch.origin));
    } else if (launch.background) {
        // A background launch shows its preview in Inbox, unless Inbox or Agents is already
        // showing.
        if (model.panel != model::View::Inbox && model.panel != model::View::Agents)
            set_view(model::View::Inbox);
        clear_launch_preview();
        model.launch_preview = model::LaunchPreview{launch.kind, launch.prompt, launch.folder, std::nullopt};
        launch_dismissed = false;
        // The kept copy is a foreground launch with no Ask turn, so "Try in Terminal" can rerun it
        // through the foreground branch.
        retry_launch = launch;
        retry_launch->background = false;
        retry_launch->origin.reset();
    } else if (model.launch_preview) {
        // A foreground launch drops any earlier preview together with its retry copy and settle
        // time.
        launch_settle_at.reset();
        retry_launch.reset();
        model.launch_preview.reset();
    }

    // The maker's harness is prepared first when it is not installed yet.
    const auto& installed = model.new_session.installed;
    const bool harness_ready = model.harness && model.harness->status == model::HarnessState::Ready;
    // The wait applies only when the installed list is known, lacks this kind, and the harness is
    // not Ready. Nothing goes into pending; the launch is parked in harness_wait while launching
    // stays true.
    if (launch.kind == kHarnessKind && installed && !harness_ready &&
        std::find(installed->begin(), installed->end(), kHarnessKind) == installed->end()) {
        model.new_session.launching = true;
        model.new_session.launch_error.reset();
        // No second prepare request is sent while the harness is already installing.
        if (!model.harness || model.harness->status != model::HarnessState::Installing)
            (void)send_request(Value::object({{"type", Value::string("harness.prepare"), {}}}));
        harness_wait = std::move(launch);
        return true;
    }

    const std::string home = home_folder();
    // An unusable folder shows its problem, and then no request is sent and no prefs change.
    if (auto problem = default_task_folder(launch.folder, home)) {
        show_launch_error(std::move(*problem));
        return true;
    }

    model::Prefs& prefs = model.prefs;
    // Choices are saved before the request is sent, so they are kept even when the engine turns
    // out not to be running.
    if (launch.app_key) prefs.task_folder_by_app[*launch.app_key] = launch.folder;
    if (launch.model) {
        prefs.model_by_kind[launch.kind] = *launch.model;
    } else {
        // A launch without a model forgets the remembered model for its kind.
        prefs.model_by_kind.erase(launch.kind);
    }
    prefs.remember_folder(launch.folder);
    prefs.remember_kind(launch.kind);
    save_state();
    refresh_folder_choices();

    auto id = send_request(launch_request(launch, prefs));
    // On a failed write, launching is never set and no Launch entry is added.
    if (!id) {
        show_launch_error(kEngineNotRunning);
        return true;
    }
    model.new_session.launching = true;
    model.new_session.launch_error.reset();
    // This entry is what has_pending_launch finds until the result handler removes it.
    pending[*id] = pending::Launch{};
    return true;
}

void App::show_launch_error(std::string text) {
    model.new_session.launching = false;
    // std::exchange reads and clears the turn together. An Ask launch's error goes to that turn
    // only, and the form and preview keep none.
    if (std::optional<std::uint64_t> turn = std::exchange(ask_launch_turn, std::nullopt)) {
        ask_launch_result(*turn, pv::Error(std::move(text)));
        return;
    }
    // Otherwise the text goes both to the preview, if one is shown, and to the form.
    if (model.launch_preview) model.launch_preview->error = text;
    model.new_session.launch_error = std::move(text);
}

void App::open_awaited_agent() {
    if (!awaited_session) return;
    // Past the deadline the wait is dropped and nothing opens.
    if (clock_->now() >= awaited_session->deadline) {
        awaited_session.reset();
        return;
    }
    for (const model::Agent& agent : model.agents) {
        // If no agent matches yet, the wait stays in place for a later call, until its deadline.
        if (!agent.matches_session(awaited_session->session)) continue;
        awaited_session.reset();
        // The preview outlives the view change the opening may make; the
        // chat's history replaces it once messages come.
        std::optional<model::LaunchPreview> preview = std::exchange(model.launch_preview, std::nullopt);
        open_agent_chat(agent.id);
        model.launch_preview = std::move(preview);
        return;
    }
}

void App::close_launch_preview() {
    // launch_dismissed is set only while a launch is still outstanding.
    if (model.new_session.launching || has_pending_launch(pending)) launch_dismissed = true;
    awaited_session.reset();
    launch_settle_at.reset();
    retry_launch.reset();
    model.launch_preview.reset();
    clear_launch_preview();
    // set_view calls clear_launch_preview again, which finds no preview left.
    if (model.panel == model::View::Inbox) set_view(model::View::Agents);
}

void App::retry_launch_in_terminal() {
    // Does nothing while another launch is outstanding or when no retry copy was kept.
    if (model.new_session.launching || has_pending_launch(pending) || !retry_launch) return;
    sessions::SessionLaunch launch = std::move(*retry_launch);
    retry_launch.reset();
    launch_settle_at.reset();
    // The copy has background off, so launch_session clears the preview state and keeps no new
    // retry copy.
    model.launch_preview.reset();
    (void)launch_session(std::move(launch));
}

void App::clear_launch_preview() {
    // The retry copy and settle time are dropped only together with a preview. Removing the
    // history entry means a late history result finds nothing to apply to. The chat is closed in
    // every case.
    if (model.launch_preview) {
        launch_settle_at.reset();
        retry_launch.reset();
        model.launch_preview.reset();
    }
    if (history_request) {
        pending.erase(*history_request);
        history_request.reset();
    }
    if (model.chat) model::debug_line("chat closed");
    model.chat.reset();
}

}  // namespace app
