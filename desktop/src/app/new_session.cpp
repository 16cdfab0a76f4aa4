// The New Session form's side of the App: opening the form with the
// application in front, the agent kind and its model list, the optional
// screenshot (taken on a worker, numbered so that a late result changes
// nothing) and the folder choices.
#include "app/app.h"
#include "app/home_folder.h"
#include "app/workers/spawn.h"
#include "app/workers/workers.h"
#include "model/debug_log.h"
#include "model/display.h"
#include "ui/sessions/launch_rules.h"

namespace app {

using pv::json::Value;

namespace {

// Put in a model list when the models request could not be written.
constexpr const char* kModelsUnavailable = "Pyrvane's engine isn't available. Retry when it reconnects.";
// Put in a model list by run_model_timers when the answer's wait has passed.
constexpr const char* kModelsUnanswered = "Pyrvane's engine didn't send the model list in time. Retry.";
// Longer than any list may take: an agent's program is given 20 s, the
// account's catalogue 20 s more after its sign-in is refreshed.
constexpr std::chrono::seconds kModelsAnswerWait{60};

// A request object holding only its type; callers append any further members.
Value typed(std::string_view type) { return Value::object({{"type", Value::string(std::string(type)), {}}}); }

// Erases every Models entry for the kind, so a late answer to an older request finds no entry.
void forget_model_requests(PendingTable& pending, const std::string& kind) {
    std::erase_if(pending, [&](const auto& entry) {
        const auto* models = std::get_if<pending::Models>(&entry.second);
        return models != nullptr && models->kind == kind;
    });
}

// A capture error the user can fix by allowing the capture.
bool asks_permission(std::string_view text) {
    // Matches substrings of the error text; any other error counts as a plain failure.
    return text.find("denied") != std::string_view::npos || text.find("cancelled") != std::string_view::npos;
}

}  // namespace

void App::open_new_session() {
    // Calling this while the form is showing closes the panel instead.
    if (model.panel == model::View::NewSession) {
        set_view(std::nullopt);
        return;
    }
    (void)send_request(typed("installed.refresh"));

    // A terminal in front is where the user types to agents, not a task.
    std::optional<model::AppContext> front = services_->foreground_app();
    if (front && front->is_terminal) front.reset();
    model.new_session.task_app = std::move(front);

    model::NewSessionForm& form = inputs.new_session;
    const bool task = model.new_session.task_app.has_value();
    form.task = task;
    // A task always starts with a screenshot; otherwise the saved preference decides.
    form.screenshot = task || model.prefs.screenshot_new_sessions;
    const auto& installed = model.new_session.installed;
    // The first installed kind is chosen, or none when the list is unknown or empty.
    form.kind =
        installed && !installed->empty() ? std::optional<std::string>(installed->front()) : std::nullopt;
    form.model.reset();
    if (form.kind) {
        auto remembered = model.prefs.model_by_kind.find(*form.kind);
        if (remembered != model.prefs.model_by_kind.end()) form.model = remembered->second;
    }
    // The terminal is forced when running inside the app is not available.
    form.open_in_terminal = model.prefs.open_in_terminal || !model.new_session.in_pyrvane_available;
    form.folder.reset();
    model.new_session.launch_error.reset();

    // Models are requested before the view changes, and the screenshot starts after it.
    if (form.kind) request_models(*form.kind);
    set_view(model::View::NewSession);
    if (form.screenshot) {
        retake_session_screenshot();
    } else {
        model.new_session.screenshot = model::Capture{};
    }
}

void App::choose_session_kind(const std::string& kind) {
    auto remembered = model.prefs.model_by_kind.find(kind);
    // The remembered model for the kind, or none. The models are requested before the kind is set.
    inputs.new_session.model = remembered == model.prefs.model_by_kind.end()
                                   ? std::nullopt
                                   : std::optional<std::string>(remembered->second);
    request_models(kind);
    inputs.new_session.kind = kind;
}

void App::request_models(const std::string& kind) {
    // Clearing the list and the older entries means only the newest answer for a kind is used.
    model.new_session.models.erase(kind);
    // Results of older requests for the kind are dropped with their entries.
    forget_model_requests(pending, kind);
    Value request = typed("models");
    request.members().push_back({"kind", Value::string(kind), {}});
    auto id = send_request(std::move(request));
    if (!id) {
        model::ModelList unavailable;
        // On a failed write, the kind still gets a list, marked choosable and carrying the error
        // text.
        unavailable.choosable = true;
        unavailable.error = kModelsUnavailable;
        model.new_session.models[kind] = std::move(unavailable);
        return;
    }
    // Gives up 60 s from now; run_model_timers checks this.
    pending[*id] = pending::Models{kind, clock_->now() + kModelsAnswerWait};
}

// Expired Models entries are removed, and each of their kinds gets an error list. After that,
// while the form is open, the effective kind is asked for again only when it has neither a list
// nor a request in flight. After a timeout the error list exists, so no request follows; after
// refresh_vesmark_models erased the list away from the form, the request is made here.
void App::run_model_timers() {
    const Instant now = clock_->now();
    std::vector<std::string> unanswered;
    std::erase_if(pending, [&](const auto& entry) {
        const auto* models = std::get_if<pending::Models>(&entry.second);
        // Entries with no give-up time never expire.
        if (models == nullptr || !models->give_up_at || now < *models->give_up_at) return false;
        unanswered.push_back(models->kind);
        return true;
    });
    for (const std::string& kind : unanswered) {
        model::ModelList list;
        list.choosable = true;
        list.error = kModelsUnanswered;
        model.new_session.models[kind] = std::move(list);
    }

    if (model.panel != model::View::NewSession) return;
    const std::optional<std::string> kind = sessions::effective_kind(inputs.new_session, model.new_session);
    if (!kind || model.new_session.models.contains(*kind)) return;
    for (const auto& entry : pending) {
        const auto* models = std::get_if<pending::Models>(&entry.second);
        if (models != nullptr && models->kind == *kind) return;
    }
    request_models(*kind);
}

void App::refresh_vesmark_models() {
    model.new_session.models.erase("vesmark");
    forget_model_requests(pending, "vesmark");
    // Asks right away only while the form or the Routines view is open.
    if (model.panel == model::View::NewSession || model.panel == model::View::Routines)
        request_models("vesmark");
}

void App::set_session_screenshot(bool on) {
    inputs.new_session.screenshot = on;
    if (on) {
        retake_session_screenshot();
        return;
    }
    // Bumping the generation makes any capture still in flight stale.
    ++capture_generation;
    model.new_session.screenshot = model::Capture{};
}

void App::retake_session_screenshot() {
    if (!inputs.new_session.screenshot) return;
    // Each capture gets a new number. If captures 5 and 6 both start, a result for 5 that arrives
    // later is dropped because the current number is 6.
    const std::uint64_t generation = ++capture_generation;
    model.new_session.screenshot = model::Capture{model::Capture::State::Capturing, {}, {}};
    worker::spawn([out = worker_sender(), backends = backends, generation] {
        worker::save_screenshot(out, *backends, generation);
    });
}

void App::on_capture_result(std::uint64_t generation, pv::Result<std::filesystem::path> saved) {
    model::debug_line("capture " + std::to_string(generation) + " (current " +
                      std::to_string(capture_generation) +
                      "): " + (saved.ok() ? saved->string() : saved.error().full_text()));
    // Results from a stale generation change nothing, though they are still logged.
    if (generation != capture_generation) return;
    using State = model::Capture::State;
    if (!saved.ok()) {
        std::string text = saved.error().full_text();
        model.new_session.screenshot = asks_permission(text)
                                           ? model::Capture{State::PermissionNeeded, {}, {}}
                                           : model::Capture{State::Failed, {}, std::move(text)};
        return;
    }
    model.new_session.screenshot =
        inputs.new_session.screenshot ? model::Capture{State::Ready, saved->string(), {}} : model::Capture{};
}

void App::refresh_folder_choices() {
    // Rebuilt from prefs, the live agents and the home folder; called after launch_session
    // remembers a folder.
    model.new_session.folders = model::collect_folder_choices(model.prefs, model.agents, home_folder());
}

}  // namespace app
