/*
 * Builds a one-line key for an agent's delivery route by visiting the route variant and prefixing
 * the field that identifies each kind. A tmux socket is written between quotes with its special
 * bytes escaped. Agents with no route, or with a tmux route but no pane data, fall back to the
 * agent's id.
 */
#include "computer/route_text.h"

#include <cstdio>
#include <type_traits>
#include <variant>

namespace computer {

namespace {

void append_code_point(std::string& out, unsigned cp) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "\\u{%x}", cp);
    out += hex;
}

// `text` between double quotes, with a double quote, a backslash and every
// control character (C0, DEL, C1) escaped by a backslash; other bytes as they are.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            append_code_point(out, c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            append_code_point(out, static_cast<unsigned char>(text[i + 1]));  // U+0080..U+009F
            ++i;
        } else {
            // All other bytes, including the rest of multi-byte UTF-8, are copied unchanged.
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string tmux_text(const model::Agent& agent) {
    // Without pane data the key falls back to the agent's id, the same as the none route.
    if (!agent.tmux) return agent.id;
    const model::TmuxPane& pane = *agent.tmux;
    // An absent socket is written as None and a present one as Some("..."), so an absent socket
    // and a socket named None give different keys.
    std::string socket = pane.socket ? "Some(" + quoted(*pane.socket) + ")" : "None";
    return "tmux:" + socket + ":" + pane.pane_id;
}

}  // namespace

std::string route_text(const model::Agent& agent) {
    return std::visit(
        [&](const auto& via) -> std::string {
            using V = std::decay_t<decltype(via)>;
            // Each branch is compiled only for its own alternative, so every route kind needs its
            // own line in this chain.
            if constexpr (std::is_same_v<V, model::Route::Vesmark>) return "vesmark:" + via.node_id;
            if constexpr (std::is_same_v<V, model::Route::Tmux>) return tmux_text(agent);
            if constexpr (std::is_same_v<V, model::Route::Cmux>) return "cmux:" + via.surface;
            if constexpr (std::is_same_v<V, model::Route::Terminal> || std::is_same_v<V, model::Route::Iterm>)
                return "tty:" + via.tty;
            if constexpr (std::is_same_v<V, model::Route::Pty>) return "pty:" + via.session;
            // The host is a number and is written in decimal by std::to_string.
            if constexpr (std::is_same_v<V, model::Route::Console>)
                return "console:" + std::to_string(via.host);
            if constexpr (std::is_same_v<V, model::Route::None>) return agent.id;
        },
        agent.route.via);
}

}  // namespace computer
