// The `hook claude` command's reading of its standard input, as take_event
// does it, and the event file reader over the same bytes (the stored event
// that a permission notification looks up).
#include "hooks/claude_hook.h"

#include "common/json/reader.h"
#include "fuzz/engine/hook_event_check.h"
#include "fuzz/target.h"

namespace fuzz {

std::string claude_hook(std::string_view bytes) {
    const pv::Result<model::HookEvent> stored = model::HookEvent::read(bytes);
    if (stored.ok()) {
        // The stored event's own text reads back as it. A stored value that
        // the writer would spell differently is allowed: the event is compared.
        if (std::string fault = reads_back(*stored); !fault.empty()) return fault;
    }
    if (!pv::json::valid_utf8(bytes)) return "";
    const pv::Result<pv::json::Value> input = pv::json::parse(bytes);
    if (!input.ok()) return "";
    const auto lookup = [&](const model::HookEvent&) -> std::optional<model::HookEvent> {
        if (stored.ok()) return *stored;
        return std::nullopt;
    };
    const std::optional<model::HookEvent> event =
        hooks::claude_event(*input, {4242, 1}, 1'700'000'000'000, lookup);
    if (!event) return "";
    return reads_back(*event);
}

}  // namespace fuzz
