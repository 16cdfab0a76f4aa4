// The `hook codex` command's reading of the notification in its argument.
#include "hooks/codex_hook.h"

#include "common/json/reader.h"
#include "fuzz/engine/hook_event_check.h"
#include "fuzz/target.h"

namespace fuzz {

std::string codex_hook(std::string_view bytes) {
    const pv::Result<pv::json::Value> notification = pv::json::parse(bytes);
    if (!notification.ok()) return "";
    return reads_back(hooks::codex_event(*notification, {4242, 1}, 1'700'000'000'000));
}

}  // namespace fuzz
