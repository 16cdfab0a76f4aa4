// The desktop's view model: everything the screens show, in one record the
// App owns. Engine events, request results and worker messages change it on
// the UI thread; the screens only read it and push actions.
//
// The first 32 fields are the keys of a saved view model, in their order;
// the last three are bookkeeping only the live program fills.
//
// Threads: the UI thread's alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json/value.h"
#include "model/account_state.h"
#include "model/agents/agent.h"
#include "model/agents/answer.h"
#include "model/agents/chat.h"
#include "model/agents/inbox.h"
#include "model/ask/assistant.h"
#include "model/caps.h"
#include "model/cards.h"
#include "model/engine_health.h"
#include "model/launch_preview.h"
#include "model/new_session_model.h"
#include "model/notices.h"
#include "model/point_ask_model.h"
#include "model/prefs.h"
#include "model/read_rules.h"
#include "model/status.h"
#include "model/system_state.h"
#include "model/view.h"

namespace model {

// Where the answer to an agent's own prompt stands.
enum class AnswerDelivery : std::uint8_t {
    Sending,  // the answer request is written, no result yet
    Sent,     // the engine typed it in
    Unsure,   // the engine could not confirm it went in
};

struct Model {
    bool control_held = false;                   // app access is paused
    bool control_sending = false;                // a task-control request awaits its result
    std::optional<std::string> control_message;  // the line under the app-access controls
    std::optional<pv::json::Value> guide;        // the Show me guide's state, unread
    std::vector<pv::json::Value> routines;       // the saved routines, one value each, unread
    std::optional<std::string> routine_error;    // the routines screen's error line
    std::optional<std::pair<std::string, bool>> routine_pending;  // request id, and whether it saves
    std::optional<View> panel;                                    // none: the panel is closed
    std::vector<Agent> agents;                                    // the watched sessions, in panel order
    Inbox inbox;                                                  // new and earlier agents
    std::optional<Chat> chat;                                     // the open agent chat
    std::optional<LaunchPreview> launch_preview;                  // a session about to start
    bool sending = false;                                         // a reply awaits its result
    std::map<std::string, AgentAnswer> answered;                  // prompt id -> the answer given
    AssistantModel assistant;                                     // the Ask panel
    NewSessionModel new_session;                                  // the New Session page
    PointAskModel point_ask;                                      // Point & Ask
    AccountState account;                                         // the maker's account
    OwnKeyState own_key;                                          // the user's own AI key
    std::optional<VesmarkLink> vesmark;                           // the link to Vesmark Desktop
    std::optional<HarnessStatus> harness;                         // the maker's harness install
    std::optional<ComputerStatus> computer;                       // the computer-use driver
    EngineHealth engine;                                          // Starting until the greeting
    std::vector<CardLaunch> launches;                             // launched tasks with steps and cards
    std::optional<Toast> toast;                                   // the notice on screen
    std::optional<DictationOffer> dictation_offer;                // the offer to set up dictation
    std::uint64_t compose_focus = 0;       // raised each time the composer is to take the focus
    bool dictating = false;                // dictation records
    bool pill_expanded = false;            // the edge pill is expanded
    SystemState system;                    // hooks, notifications, updates, version, uninstall, logs
    Prefs prefs = Prefs::default_prefs();  // the user's preferences
    Caps caps;                             // what the platform can do

    // Live bookkeeping, never in a saved model.
    std::map<std::string, AnswerDelivery> answer_delivery;  // prompt id -> its answer's delivery
    TextSet card_sending;                                   // cards whose answer request awaits its result
    std::map<std::string, std::string> card_errors;         // card id -> its last failed answer's error

    // Saved view models: the 32 keys above under their member names, in
    // their order (the order of the array form); a missing key keeps the
    // default above. The bookkeeping has no key.
    static const pv::json::Table<Model>& json_table();
};

}  // namespace model
