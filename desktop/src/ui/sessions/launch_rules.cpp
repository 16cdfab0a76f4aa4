/*
 * Turns the New Session form's inputs, the session model and the prefs into launch decisions,
 * without drawing anything. task_mode and effective_kind feed effective_folder, and all three feed
 * start_state and build_launch, so the Start button's state and the launch record agree on one
 * kind and one folder. The folder falls through a picked folder, the task document's parent, a
 * folder remembered under the app's key, and a default tasks folder built under home. press_start
 * checks the wanted screenshot first and only then builds the launch.
 */
#include "ui/sessions/launch_rules.h"

#include <algorithm>

#include "common/utf8.h"
#include "model/agents/kinds.h"

namespace sessions {

namespace {

// Both styles count, since home and document paths may use either.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// A prompt of only white space counts as blank, so in task mode it keeps Start disabled.
bool prompt_blank(const model::NewSessionForm& form) { return pv::trim_white_space(form.prompt).empty(); }

}  // namespace

bool task_mode(const model::NewSessionForm& form, const model::NewSessionModel& m) {
    // All three must hold: the form asks for a task, the model has a task app, and that app is not
    // a terminal; otherwise the form acts as a plain session.
    return form.task && m.task_app && !m.task_app->is_terminal;
}

std::optional<std::string> effective_kind(const model::NewSessionForm& form,
                                          const model::NewSessionModel& m) {
    // An explicit choice wins even when it is not in the installed list.
    if (form.kind) return form.kind;
    // installed is unset while agents are still being looked for; both unset and empty give no
    // kind.
    if (m.installed && !m.installed->empty()) return m.installed->front();
    return std::nullopt;
}

std::optional<std::string> parent_folder(std::string_view path) {
    const auto at = path.find_last_of("/\\");
    if (at == std::string_view::npos) return std::nullopt;
    // Keeps the separator for a root: "/doc.txt" gives "/" and "C:\x.txt" gives "C:\", while
    // "/home/u/doc.txt" gives "/home/u".
    const bool root = at == 0 || (at == 2 && path.size() > 1 && path[1] == ':');
    return std::string(path.substr(0, root ? at + 1 : at));
}

std::string task_folder_name(std::string_view app_name) {
    std::string cleaned(app_name);
    // Example: "a/b:c" becomes "a-b-c", so the name cannot reach into another folder or a drive.
    std::replace_if(
        cleaned.begin(), cleaned.end(), [](char c) { return c == '/' || c == ':' || c == '\\'; }, '-');
    // Trimming comes after the replacement, so " / " is left as "-".
    const std::string name(pv::trim_white_space(cleaned));
    // A name from outside text must stay one path segment below the tasks folder.
    if (name.empty() || name == "." || name == "..") return "App";
    return name;
}

std::optional<std::string> default_task_folder(const model::NewSessionModel& m, std::string_view home) {
    if (!m.task_app) return std::nullopt;
    // One backslash anywhere in home makes every separator of the result a backslash.
    const std::string sep = home.find('\\') != std::string_view::npos ? "\\" : "/";
    while (!home.empty() && is_separator(home.back())) home.remove_suffix(1);
    // Trailing separators were stripped above, so home "/home/u/" and app "Notes" give
    // "/home/u/Documents/…/Notes" with no doubled "/".
    return std::string(home) + sep + "Documents" + sep + "Pyrvane Tasks" + sep +
           task_folder_name(m.task_app->name);
}

std::string home_relative(std::string_view path, std::string_view home) {
    // An empty home turns the mapping off; a path that does not start with home comes back
    // unchanged.
    if (home.empty() || !path.starts_with(home)) return std::string(path);
    if (path.size() == home.size()) return "~";
    // Only a whole-segment prefix counts: with home "/home/u", "/home/u/src" becomes "~/src",
    // while "/home/user2" falls through unchanged.
    if (is_separator(path[home.size()])) return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

std::string app_key(const model::AppContext& app) { return app.id.empty() ? app.name : app.id; }

std::optional<std::string> effective_folder(const model::NewSessionForm& form,
                                            const model::NewSessionModel& m, const model::Prefs& prefs,
                                            std::string_view home) {
    if (form.folder) return form.folder;
    if (task_mode(form, m)) {
        // A document path with no separator has no parent, so the lookup goes on to the remembered
        // folder.
        if (m.task_app->document)
            if (auto folder = parent_folder(*m.task_app->document)) return folder;
        // The key matches the app_key that build_launch puts on a task launch.
        if (auto it = prefs.task_folder_by_app.find(app_key(*m.task_app));
            it != prefs.task_folder_by_app.end())
            return it->second;
        return default_task_folder(m, home);
    }
    // Outside task mode: the first suggested folder, else none, which keeps Start disabled.
    if (!m.folders.empty()) return m.folders.front();
    return std::nullopt;
}

// Leaves 150 points for the header and footer, but never less than 220: a height of 500 gives 350,
// and 300 gives 220.
float form_scroll_height(float height) { return std::max(220.0f, height - 150.0f); }

StartState start_state(const model::NewSessionForm& form, const model::NewSessionModel& m,
                       const model::Prefs& prefs, std::string_view home) {
    const bool task = task_mode(form, m);
    const auto kind = effective_kind(form, m);
    StartState s;
    // A failed screenshot does not disable Start; only a capture still running does, and
    // press_start reports the failure.
    s.enabled = kind && effective_folder(form, m, prefs, home) && !m.launching &&
                !(form.screenshot && m.screenshot.state == model::Capture::State::Capturing) &&
                !(task && prompt_blank(form));
    if (m.launching)
        s.label = "Starting…";
    else if (task)
        s.label = "Start task";
    else
        s.label = "Start " + (kind ? model::agent_display_name(*kind) : std::string("session"));
    // The hover explains the blank prompt only when that is a reason Start is off, and never while
    // a launch is in flight.
    if (task && prompt_blank(form) && !m.launching)
        s.hover = "Type what it should do in " + m.task_app->name + " first.";
    return s;
}

std::optional<SessionLaunch> build_launch(const model::NewSessionForm& form, const model::NewSessionModel& m,
                                          const model::Prefs& prefs, std::string_view home) {
    const auto kind = effective_kind(form, m);
    const auto folder = effective_folder(form, m, prefs, home);
    if (!kind || !folder) return std::nullopt;
    const bool task = task_mode(form, m);
    SessionLaunch launch;
    if (task) launch.app_context = *m.task_app;
    launch.kind = *kind;
    launch.folder = *folder;
    launch.prompt = form.prompt;
    // The form's model goes along only when the kind's list is loaded and choosable; otherwise the
    // agent starts with its own default.
    if (auto list = m.models.find(*kind); list != m.models.end() && list->second.choosable)
        launch.model = form.model;
    // The path is attached only once the capture is Ready.
    if (form.screenshot && m.screenshot.state == model::Capture::State::Ready)
        launch.screenshot = m.screenshot.path;
    if (task) launch.app_key = app_key(*m.task_app);
    // Task launches always get the toolkit, whatever the pref says.
    launch.toolkit = task || prefs.toolkit_in_sessions;
    launch.bus = prefs.bus_for_sessions;
    // Runs in the background only when in-app running is available and the user did not ask for a
    // terminal window.
    launch.background = m.in_pyrvane_available && !form.open_in_terminal;
    return launch;
}

StartOutcome press_start(const model::NewSessionForm& form, const model::NewSessionModel& m,
                         const model::Prefs& prefs, std::string_view home) {
    // A wanted screenshot that is not Ready blocks the launch; a Failed capture shows its own
    // message.
    if (form.screenshot && m.screenshot.state != model::Capture::State::Ready) {
        if (m.screenshot.state == model::Capture::State::Failed) return {std::nullopt, m.screenshot.message};
        return {std::nullopt, "The screenshot isn't ready. Retake it, or turn it off."};
    }
    // The launch can still be none, with no error, when the kind or the folder is missing.
    return {build_launch(form, m, prefs, home), std::nullopt};
}

}  // namespace sessions
