// Text for an agent from Ask or Point & Ask, the paste path for agents whose
// terminal the engine cannot type into, and opening a link: each one call
// and, on failure, one toast.
//
// Threads: the UI thread.
#include "app/app.h"

namespace app {

using pv::json::Value;

void App::reply_to_agent(const std::string& agent_id, std::string text) {
    const model::Agent* agent = model::agent_by_id(model.agents, agent_id);
    if (agent == nullptr) return;  // gone since the text was made
    if (!agent->can_reply) {
        paste_reply(model::Agent(*agent), std::move(text));
        return;
    }
    auto id = send_request(Value::object({{"type", Value::string("reply"), {}},
                                          {"agentId", Value::string(agent_id), {}},
                                          {"text", Value::string(std::move(text)), {}}}));
    if (id) pending[*id] = pending::ReplyTo{agent_id};
}

void App::paste_reply(const model::Agent& agent, std::string text) {
    clipboard_text = std::move(text);
    // The engine raises the terminal itself: an X11 window manager needs no
    // permission handed to it first.
    auto id = send_request(
        Value::object({{"type", Value::string("focus"), {}}, {"agentId", Value::string(agent.id), {}}}));
    if (id) pending[*id] = pending::Focus{agent.id};
    const std::string where =
        agent.host && !agent.host->app.empty() ? agent.host->app : std::string("its terminal");
    const char* keys = model.caps.platform == model::Platform::Windows ? "Ctrl+V" : "Ctrl+Shift+V";
    set_toast("Copied. Paste into @" + agent.handle + " in " + where + " with " + keys);
}

void App::open_link(const std::string& link) {
    auto opened = services_->shell_open(link);
    if (!opened.ok()) set_toast("Couldn't open " + link + ": " + opened.error().full_text());
}

}  // namespace app
