// How the engine reaches an agent's terminal (Route), the application that
// hosts the terminal (HostApp) and the tmux pane the agent runs in (TmuxPane).
//
// A Route is written as an object tagged by "via" with the variant's own keys
// after the tag. Every variant is kept and round-trips, also those that this
// system never produces on Linux (console, terminal, iterm, cmux): the engine
// finds agents in tmux panes, in its own pty sessions, in the maker's canvas
// and, with no way to type into them, in plain terminals (none).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/result.h"

namespace model {

struct Route {
    // A node of the maker's canvas, reached through the maker's bus.
    struct Vesmark {
        std::string canvas_id;  // "canvasId"
        std::string node_id;    // "nodeId"
        static const pv::json::Table<Vesmark>& json_table();
        bool operator==(const Vesmark&) const = default;
    };
    // A tmux pane; the pane itself is the Agent's `tmux`.
    struct Tmux {
        static const pv::json::Table<Tmux>& json_table();
        bool operator==(const Tmux&) const = default;
    };
    // The host application is cmux; ids from CMUX_WORKSPACE_ID / CMUX_SURFACE_ID.
    struct Cmux {
        std::string workspace;  // workspace id
        std::string surface;    // surface id
        static const pv::json::Table<Cmux>& json_table();
        bool operator==(const Cmux&) const = default;
    };
    // The host application is "Terminal".
    struct Terminal {
        std::string tty;  // the agent's terminal
        static const pv::json::Table<Terminal>& json_table();
        bool operator==(const Terminal&) const = default;
    };
    // The host application is "iTerm" or "iTerm2".
    struct Iterm {
        std::string tty;  // the agent's terminal
        static const pv::json::Table<Iterm>& json_table();
        bool operator==(const Iterm&) const = default;
    };
    // A session of the engine's own pseudo-console host.
    struct Pty {
        std::string session;  // the session's name
        static const pv::json::Table<Pty>& json_table();
        bool operator==(const Pty&) const = default;
    };
    // A Windows console; the agent's tty is "con:" and this number.
    struct Console {
        std::uint32_t host = 0;  // process id of the console host
        static const pv::json::Table<Console>& json_table();
        bool operator==(const Console&) const = default;
    };
    // No way into the agent's terminal.
    struct None {
        static const pv::json::Table<None>& json_table();
        bool operator==(const None&) const = default;
    };

    // The alternatives stand in the order of their words in kRouteWords.
    std::variant<Vesmark, Tmux, Cmux, Terminal, Iterm, Pty, Console, None> via = None{};

    // The `via` word of the variant held.
    std::string_view via_word() const;
    bool is_none() const { return std::holds_alternative<None>(via); }

    // A route from its tagged object: "via" anywhere among the keys, once.
    static pv::Result<Route> from_value(const pv::json::Value& v,
                                        const pv::json::ReadOptions& o = pv::json::kEngineRules);

    pv::json::Ordered serialize() const;  // "via" first, then the variant's keys
    pv::json::Sorted to_value() const;
    bool operator==(const Route&) const = default;
};

inline constexpr std::array<std::string_view, 8> kRouteWords = {"vesmark", "tmux", "cmux",    "terminal",
                                                                "iterm",   "pty",  "console", "none"};

struct HostApp {
    std::string app;                    // the host application's name
    std::uint32_t pid = 0;              // its process id
    std::string bundle_path;            // "bundlePath": the path of its program
    std::optional<std::string> canvas;  // the maker's app only: canvas id from the agent's environment
    std::optional<std::string> node;    // the maker's app only: node id from the agent's environment

    pv::json::Ordered serialize() const;  // canvas and node left out when absent
    pv::json::Sorted to_value() const;
    bool operator==(const HostApp&) const = default;
};

struct TmuxPane {
    std::optional<std::string> socket;  // the tmux server's socket, when known (written null otherwise)
    std::string target;                 // "session:window.pane" as tmux lists it
    std::string pane_id;                // "paneId": tmux's own id of the pane ("%3")

    pv::json::Ordered serialize() const;
    pv::json::Sorted to_value() const;
    bool operator==(const TmuxPane&) const = default;
};

}  // namespace model
