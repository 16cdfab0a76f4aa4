// The rules of the New Session form that need no drawing: task mode, the
// effective kind and folder, the Start button's label and state, the scroll
// height, and the launch record Start hands to the App.
//
// Threads: any; pure functions of their arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/inputs.h"
#include "model/new_session_model.h"
#include "model/prefs.h"
#include "model/session_launch.h"

namespace sessions {

// The task wish holds only for a known app that is not a terminal.
bool task_mode(const model::NewSessionForm& form, const model::NewSessionModel& m);

// The chosen kind, else the first installed kind, else none.
std::optional<std::string> effective_kind(const model::NewSessionForm& form, const model::NewSessionModel& m);

// The folder part of a path: up to its last "/" or "\" (kept for a root such
// as "/" or "C:\"); none without a separator.
std::optional<std::string> parent_folder(std::string_view path);

// The app's name as one folder name: "/", ":" and "\" become "-", surrounding
// white space goes; "App" when nothing, "." or ".." is left.
std::string task_folder_name(std::string_view app_name);

// home/Documents/Pyrvane Tasks/<cleaned name>, with home's own separator
// style and no doubled separator; none without an app.
std::optional<std::string> default_task_folder(const model::NewSessionModel& m, std::string_view home);

// "~" for the home folder, "~/rest" under it, else the path unchanged.
std::string home_relative(std::string_view path, std::string_view home);

// The key the launch remembers an app's folder under: its id, or its name
// when the id is empty. The folder lookup uses the same key.
std::string app_key(const model::AppContext& app);

// The folder a launch would use now: the picked one; in task mode the
// document's folder, the folder remembered for the app, or its task folder;
// else the first suggestion.
std::optional<std::string> effective_folder(const model::NewSessionForm& form,
                                            const model::NewSessionModel& m, const model::Prefs& prefs,
                                            std::string_view home);

// The body's scroll limit for the height the panel gives the view.
float form_scroll_height(float height);

struct StartState {
    bool enabled = false;
    std::string label;                 // "Starting…", "Start task", "Start Codex", "Start session"
    std::optional<std::string> hover;  // task mode with nothing typed
};
StartState start_state(const model::NewSessionForm& form, const model::NewSessionModel& m,
                       const model::Prefs& prefs, std::string_view home);

// The launch record Start sends; none without a kind or a folder.
std::optional<SessionLaunch> build_launch(const model::NewSessionForm& form, const model::NewSessionModel& m,
                                          const model::Prefs& prefs, std::string_view home);

// What Start does when pressed: the launch, or the error line to show.
struct StartOutcome {
    std::optional<SessionLaunch> launch;
    std::optional<std::string> error;
};
StartOutcome press_start(const model::NewSessionForm& form, const model::NewSessionModel& m,
                         const model::Prefs& prefs, std::string_view home);

}  // namespace sessions
