// A check the hook targets share: the event a hook stores reads back from its
// file as the same event.
#pragma once

#include <optional>
#include <string>

#include "model/hook_event.h"

namespace fuzz {

inline std::string reads_back(const model::HookEvent& event) {
    const std::string line = event.to_line();
    const pv::Result<model::HookEvent> back = model::HookEvent::read(line);
    if (!back.ok()) return "stored event does not read back (" + back.error().full_text() + "): " + line;
    if (!(*back == event)) return "stored event reads back changed: " + line + " -> " + back->to_line();
    return "";
}

}  // namespace fuzz
