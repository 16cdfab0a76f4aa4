/*
 * Holds the feed's rules that need no drawing. They take the model or plain values and return
 * counts, text, colours and lists for the feed and card code to draw.
 */
#include "ui/inbox/feed_rules.h"

#include "model/agents/turns.h"
#include "ui/text/layout.h"

namespace ui::inbox {

bool agents_tab(const model::Model& model) { return model.panel == model::View::Agents; }

std::size_t waiting_count(const model::Model& model) {
    // Counts the entries of both lists without checking that their agents still exist.
    return model.inbox.fresh.size() + model.inbox.earlier.size();
}

std::string running_hint(std::size_t agents) {
    if (agents == 0) return "No agents running.";
    return std::to_string(agents) + (agents == 1 ? " agent" : " agents") + " running.";
}

std::optional<std::string> agent_place(const model::Agent& agent) {
    if (agent.source) return *agent.source;
    if (agent.tmux) return "tmux " + agent.tmux->target;
    if (agent.host) return agent.host->app;
    return std::nullopt;
}

std::string join_present(std::initializer_list<std::optional<std::string>> items) {
    std::string out;
    for (const auto& item : items) {
        if (!item) continue;
        // A separator goes only between present items, so {"web", none, "tmux dev"} gives "web ·
        // tmux dev".
        if (!out.empty()) out += " · ";
        out += *item;
    }
    return out;
}

theme::Rgba card_edge(bool recipient, bool fresh) {
    if (recipient) return theme::at_alpha(theme::kAccent, 153);
    if (fresh) return theme::at_alpha(theme::kAccent, 77);
    return theme::white(26);
}

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    // count rises once per step. A step that next_codepoint doesn't advance skips one byte, so "é"
    // (two bytes) counts 1 and a bad byte also counts 1.
    for (std::size_t i = 0; i < text.size(); ++count) {
        const std::size_t before = i;
        text::next_codepoint(text, i);
        if (i == before) ++i;  // never stall on a bad byte
    }
    return count;
}

bool has_more(std::string_view last_message) { return scalar_count(last_message) > 280; }

std::vector<std::string> clear_all_keys(const model::Model& model) {
    std::vector<std::string> keys;
    for (const std::string& id : model.inbox.earlier)
        if (const model::Agent* agent = model::agent_by_id(model.agents, id))
            keys.push_back(model::turn_key(*agent));
    return keys;
}

std::vector<const model::CardLaunch*> finished_launches(const model::Model& model) {
    std::vector<const model::CardLaunch*> out;
    for (const model::CardLaunch& launch : model.launches)
        if (launch.ended_at && !launch.cards.empty()) out.push_back(&launch);
    return out;
}

float status_cell_width(bool fresh) { return fresh ? 104.0f : 75.0f; }

}  // namespace ui::inbox
