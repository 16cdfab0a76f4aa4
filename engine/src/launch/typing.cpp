/*
 * Sends a line or single keys to a watched agent by the kind of its route. Routes that cannot be
 * typed into get a plain error before anything runs; the rest pass the foreground check and then
 * reach a pty session, the console path or the agent's tmux pane. Text is flattened by one_line
 * first. Each route gets its own key names: raw bytes for pty, words for console, tmux key names
 * for tmux. press_keys repeats press_key, so every key repeats the route and foreground checks.
 */
#include "launch/typing.h"

#include <algorithm>
#include <thread>
#include <variant>

#include "common/utf8.h"
#include "launch/console_type.h"
#include "launch/foreground.h"
#include "launch/tmux.h"
#include "pty/client.h"
#include "pty/protocol.h"

namespace launch {

namespace {

// Used only in refusal messages; an agent without a host is named "this terminal".
std::string host_name(const model::Agent& agent) { return agent.host ? agent.host->app : "this terminal"; }

// One code point as a UTF-8 string, the form each route takes for a character key.
std::string utf8(char32_t c) {
    std::string out;
    pv::append_utf8(out, c);
    return out;
}

// The text op, the pause, then a carriage return; a failed Enter is uncertain.
TypingStatus pty_type(const std::string& session, const std::string& text) {
    // A failed text request is a plain error, since nothing was typed.
    pv::json::Sorted req = pty::request_object(pty::Op::text);
    req["text"] = text;
    if (auto typed = pty::request(session, req); !typed.ok()) return std::move(typed).error();
    // The pause lets the carriage return arrive as a key press of its own after the text.
    std::this_thread::sleep_for(pty::kEnterDelay);
    // By now the text is in, so a failed Enter must not lead to a retype and is uncertain.
    if (auto enter = pty::send_key(session, "\r"); !enter.ok()) return enter_failed_error(enter.error());
    return {};
}

// On success `pane` points into `agent`, so it is valid only while the agent lives; callers use it
// only after checking the status.
TypingStatus tmux_pane_or_refuse(const model::Agent& agent, const model::TmuxPane*& pane) {
    if (!agent.tmux) return pv::Error("agent is not in tmux");
    pane = &*agent.tmux;
    return TypingStatus(tmux_pane_tty(agent, *pane));
}

}  // namespace

std::string one_line(std::string_view text) {
    std::string line(text);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return line;
}

TypingStatus type_text(const model::Agent& agent, std::string_view text) {
    // Refused routes answer at once.
    if (std::holds_alternative<model::Route::Vesmark>(agent.route.via))
        return pv::Error("replies to Vesmark's agents go through Vesmark");
    if (std::holds_alternative<model::Route::None>(agent.route.via))
        return pv::Error("Pyrvane can't type into " + host_name(agent) + " yet");
    if (std::holds_alternative<model::Route::Cmux>(agent.route.via) ||
        std::holds_alternative<model::Route::Terminal>(agent.route.via) ||
        std::holds_alternative<model::Route::Iterm>(agent.route.via))
        return pv::Error("Pyrvane can't type into " + host_name(agent) + " yet");
    // Comes after the refusals, so a refused route answers without running the foreground check.
    if (auto fg = check_foreground(agent); !fg.ok()) return fg;
    const std::string line = one_line(text);
    if (auto* p = std::get_if<model::Route::Pty>(&agent.route.via)) return pty_type(p->session, line);
    if (std::holds_alternative<model::Route::Console>(agent.route.via))
        return console_type(agent, "text", line);
    // Every other route lands here; an agent without a tmux pane gets "agent is not in tmux".
    const model::TmuxPane* pane = nullptr;
    if (auto check = tmux_pane_or_refuse(agent, pane); !check.ok()) return check;
    return tmux_send_text(*pane, line);
}

TypingStatus press_key(const model::Agent& agent, const model::Key& key) {
    if (std::holds_alternative<model::Route::Vesmark>(agent.route.via))
        return pv::Error("single keys aren't supported for Vesmark's agents yet");
    if (std::holds_alternative<model::Route::Terminal>(agent.route.via))
        return pv::Error("single keys aren't supported in Terminal");
    if (std::holds_alternative<model::Route::None>(agent.route.via) ||
        std::holds_alternative<model::Route::Cmux>(agent.route.via) ||
        std::holds_alternative<model::Route::Iterm>(agent.route.via))
        return pv::Error("Pyrvane can't type into " + host_name(agent) + " yet");
    if (auto fg = check_foreground(agent); !fg.ok()) return fg;
    using Kind = model::Key::Kind;
    if (auto* p = std::get_if<model::Route::Pty>(&agent.route.via)) {
        // Escape becomes the single byte 0x1b and Tab becomes 0x09; no carriage return follows.
        const std::string bytes = key.kind == Kind::Escape ? "\x1b"
                                  : key.kind == Kind::Tab  ? "\t"
                                                           : utf8(key.ch);
        return TypingStatus(pty::send_key(p->session, bytes));
    }
    if (std::holds_alternative<model::Route::Console>(agent.route.via))
        return console_type(agent, "key",
                            key.kind == Kind::Escape ? "escape"
                            : key.kind == Kind::Tab  ? "tab"
                                                     : utf8(key.ch));
    const model::TmuxPane* pane = nullptr;
    if (auto check = tmux_pane_or_refuse(agent, pane); !check.ok()) return check;
    return tmux_send_key(*pane, key.kind == Kind::Escape ? "Escape"
                                : key.kind == Kind::Tab  ? "Tab"
                                                         : utf8(key.ch));
}

TypingStatus press_keys(const model::Agent& agent, std::span<const model::Key> keys) {
    // An empty span returns success without pressing anything.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // For three keys this waits 40 ms before the second and again before the third, 80 ms in
        // all.
        if (i > 0) std::this_thread::sleep_for(kKeyGap);
        auto pressed = press_key(agent, keys[i]);
        if (pressed.ok()) continue;
        // If the first key fails, nothing went in, so its own status, plain or uncertain, is
        // passed on as it came.
        if (i == 0) return pressed;
        // A later failure follows keys that did go in, for example the third after two, so it is
        // always uncertain.
        return TypingStatus::uncertain(
            pv::Error("only some keys went in (" + pressed.error().full_text() + ")"));
    }
    return {};
}

}  // namespace launch
