// The state behind the New Session view: which agent kinds are installed,
// signed in or never set up (the engine's installed report), their model
// lists, the folders offered, the application a session can be started for
// as a task, its screenshot, and the launch under way.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/app_context.h"
#include "model/capture.h"
#include "model/models.h"
#include "model/read_rules.h"

namespace model {

struct NewSessionModel {
    std::optional<std::vector<std::string>> installed;  // kinds found installed; none: not reported yet
    std::vector<std::string> signed_in;                 // kinds that are signed in
    std::vector<std::string> never_set_up;              // kinds that were never set up
    bool in_pyrvane_available = false;                  // sessions can run inside the product
    std::map<std::string, ModelList> models;            // agent kind -> its model list
    std::vector<std::string> folders;                   // the folders offered
    std::optional<AppContext> task_app;                 // the app a session can be a task for
    Capture screenshot;                                 // the screenshot for the first message
    bool launching = false;                             // a launch is under way
    std::optional<std::string> launch_error;            // the last launch failure

    // Saved view models: the keys above under their member names, each with
    // the default above. Inside `models` a kind given twice keeps its later list.
    static const pv::json::Table<NewSessionModel>& json_table();
};

}  // namespace model
