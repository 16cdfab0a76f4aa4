// A screenshot taken for Point & Ask or for a new session's first message.
// Wire form: tagged by "state".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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
};
inline constexpr std::array<std::string_view, 5> kCaptureWords = {"none", "capturing", "ready", "failed",
                                                                  "permissionNeeded"};

}  // namespace model
