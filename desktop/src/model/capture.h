// A screenshot taken for Point & Ask or for a new session's first message.
// Wire form: tagged by "state".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/read_rules.h"

namespace model {

struct Capture {
    enum class State : std::uint8_t {
        None,              // "none": no screenshot wanted
        Capturing,         // "capturing": a capture runs
        Ready,             // "ready": taken; `path` is its PNG file
        Failed,            // "failed": `message` says why
        PermissionNeeded,  // "permissionNeeded": the system refused the capture
    };
    State state = State::None;
    std::string path;     // Ready only
    std::string message;  // Failed only

    bool operator==(const Capture&) const = default;
    // The fields of Ready (path) and of Failed (message).
    static const pv::json::Table<Capture>& ready_table();
    static const pv::json::Table<Capture>& failed_table();
};
inline constexpr std::array<std::string_view, 5> kCaptureWords = {"none", "capturing", "ready", "failed",
                                                                  "permissionNeeded"};

}  // namespace model

namespace pv::json {

// Tagged by "state": {"state": "ready", "path": "/a.png"}, ["failed", "why"].
template <>
struct TypeRule<model::Capture> {
    static Status read(const Value& v, model::Capture& out, const ReadOptions& o);
};
template <>
struct TextRule<model::Capture> {
    static Status read(Pull& p, model::Capture& out, const ReadOptions& o);
};

}  // namespace pv::json
