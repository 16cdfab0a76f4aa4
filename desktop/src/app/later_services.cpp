// Services the engine events and the panel call that belong to other parts
// of the desktop: the New Session launch, the chat of an agent, the toolkit
// list, Ask's task watch and dictation. Those whose parts have not landed
// take their failure path here: a launch is refused with its error, the
// toolkit list and dictation say they are not available; nothing reports a
// success it did not have.
#include "app/app.h"
#include "model/debug_log.h"

namespace app {

using pv::json::Value;

namespace {

constexpr const char* kNoLaunch = "starting sessions isn't available in this copy of Pyrvane yet";
constexpr const char* kNoToolkit = "Couldn't open the toolkit list: this copy of Pyrvane can't open it yet";
constexpr const char* kNoDictation = "Dictation isn't available in this copy of Pyrvane yet.";

}  // namespace

// Ask's task watch re-checks its task links once Ask lands.
void App::watch_ask_tasks() {}

void App::ask_launch_result(std::uint64_t turn_id, pv::Result<std::optional<std::string>> outcome) {
    for (auto& turn : model.assistant.turns) {
        if (turn.id != turn_id || !turn.task) continue;
        if (outcome.ok()) {
            if (*outcome) turn.task->session = **outcome;
        } else {
            turn.task->error = outcome.error().message;
        }
        return;
    }
}

// Usage analytics of a launch: whether it was the task of an Ask turn.
void App::capture_analytics(std::string_view event, bool task) {
    backends->capture_event(event, Value::object({{"task", Value::boolean(task), {}}}));
}

void App::launch_session(sessions::SessionLaunch) { show_launch_error(kNoLaunch); }

void App::show_launch_error(std::string text) {
    model.new_session.launching = false;
    if (ask_launch_turn) {
        std::uint64_t turn = *ask_launch_turn;
        ask_launch_turn.reset();
        ask_launch_result(turn, pv::Error(std::move(text)));
        return;
    }
    if (model.launch_preview) model.launch_preview->error = text;
    model.new_session.launch_error = std::move(text);
}

void App::open_awaited_agent() {
    if (!awaited_session) return;
    if (clock_->now() >= awaited_session->deadline) {
        awaited_session.reset();
        return;
    }
    for (const model::Agent& agent : model.agents) {
        if (!agent.matches_session(awaited_session->session)) continue;
        awaited_session.reset();
        model.launch_preview.reset();
        open_agent_chat(agent.id);
        return;
    }
}

void App::refresh_folder_choices() {
    std::vector<std::string> folders;
    auto add = [&](const std::string& folder) {
        if (folder.empty() || folders.size() >= 8) return;
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    for (const std::string& folder : model.prefs.recent_folders) add(folder);
    for (const model::Agent& agent : model.agents)
        if (agent.cwd) add(*agent.cwd);
    model.new_session.folders = std::move(folders);
}

void App::clear_launch_preview() {
    model.launch_preview.reset();
    model.new_session.launching = false;
    std::erase_if(pending,
                  [](const auto& entry) { return std::holds_alternative<pending::Launch>(entry.second); });
}

void App::refresh_vesmark_models() {
    model.new_session.models.erase("vesmark");
    if (model.panel != model::View::NewSession && model.panel != model::View::Routines) return;
    auto id = send_request(
        Value::object({{"type", Value::string("models"), {}}, {"kind", Value::string("vesmark"), {}}}));
    if (id) pending.emplace(*id, pending::Models{"vesmark"});
}

void App::request_models(const std::string& kind) {
    model.new_session.models.erase(kind);
    auto id = send_request(
        Value::object({{"type", Value::string("models"), {}}, {"kind", Value::string(kind), {}}}));
    if (id) pending.emplace(*id, pending::Models{kind});
}

void App::on_toolkit_result(const Value&) { set_toast(kNoToolkit); }

void App::start_dictation(dictation::DictationTarget) {
    model::debug_line("dictation: not available");
    set_toast(kNoDictation);
}

}  // namespace app
