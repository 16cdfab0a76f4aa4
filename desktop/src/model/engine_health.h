// The health of the engine process as the desktop sees it. The model starts
// with Starting; the engine's greeting makes it Ready (or Failed when it
// speaks another protocol), and a restart makes it Restarting (or Failed when
// the restart itself fails).
//
// Wire form: {"state": <word>, "message": <text for failed, else null>}, the
// message left out for the three states without one, or the two values as an
// array ["failed", "why"], ["ready", null]. The state may also be written as
// {"ready": null} in the object form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "model/read_rules.h"

namespace model {

struct EngineHealth {
    enum class State : std::uint8_t {
        Starting,    // "starting": started, its greeting not yet read
        Ready,       // "ready": greeted with the expected protocol
        Restarting,  // "restarting": ended and started again, greeting awaited
        Failed,      // "failed": cannot be used; `message` says why
    };
    State state = State::Starting;
    std::string message;  // only for Failed

    static EngineHealth failed(std::string message) {
        return EngineHealth{State::Failed, std::move(message)};
    }

    bool operator==(const EngineHealth&) const = default;
};
inline constexpr std::array<std::string_view, 4> kEngineHealthWords = {"starting", "ready", "restarting",
                                                                       "failed"};

}  // namespace model

namespace pv::json {

template <>
struct TypeRule<model::EngineHealth> {
    static Status read(const Value& v, model::EngineHealth& out, const ReadOptions& o);
};
template <>
struct TextRule<model::EngineHealth> {
    static Status read(Pull& p, model::EngineHealth& out, const ReadOptions& o);
};

}  // namespace pv::json
