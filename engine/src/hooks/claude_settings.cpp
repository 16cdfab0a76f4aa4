/*
 * Edits the hooks member of Claude Code settings held as a Sorted JSON value. is_engine_command
 * decides what counts as an engine entry. is_engine_hook_entry and remove_engine_entries walk the
 * levels events → groups → hooks to find or delete those entries. add_engine_groups appends one
 * new group per event, using the command built by claude_hook_command, and settings_text turns the
 * result into file text.
 */
#include "hooks/claude_settings.h"

#include "common/utf8.h"

namespace hooks {

using pv::json::Sorted;

namespace {

// Written as the timeout member of each hook object the engine adds.
constexpr int kHookTimeoutSeconds = 5;

// The `hooks` array of a group, or null.
Sorted* group_hooks(Sorted& group) {
    // A group that is not an object, or whose hooks member is missing or not an array, gives null,
    // and callers skip that group.
    if (!group.is_object()) return nullptr;
    auto it = group.find("hooks");
    if (it == group.end() || !it->is_array()) return nullptr;
    return &*it;
}

// The read-only twin of the function above, used for lookup.
const Sorted* group_hooks(const Sorted& group) {
    if (!group.is_object()) return nullptr;
    auto it = group.find("hooks");
    if (it == group.end() || !it->is_array()) return nullptr;
    return &*it;
}

}  // namespace

bool is_engine_command(const Sorted& hook) {
    if (!hook.is_object()) return false;
    auto it = hook.find("command");
    if (it == hook.end() || !it->is_string()) return false;
    const std::string& command = it->get_ref<const std::string&>();
    // Both substrings are required. For example, "/opt/pyrvane-engine hook claude" matches, while
    // "pyrvane-engine status" does not.
    return command.find("pyrvane-engine") != std::string::npos && command.find(" hook ") != std::string::npos;
}

bool is_engine_hook_entry(const Sorted& settings, std::string_view event) {
    if (!settings.is_object()) return false;
    auto hooks = settings.find("hooks");
    if (hooks == settings.end() || !hooks->is_object()) return false;
    auto groups = hooks->find(std::string(event));
    if (groups == hooks->end() || !groups->is_array()) return false;
    for (const Sorted& group : *groups) {
        const Sorted* list = group_hooks(group);
        if (list == nullptr) continue;
        for (const Sorted& hook : *list)
            if (is_engine_command(hook)) return true;
    }
    return false;
}

std::size_t remove_engine_entries(Sorted& settings) {
    if (!settings.is_object()) return 0;
    auto hooks = settings.find("hooks");
    if (hooks == settings.end() || !hooks->is_object()) return 0;
    std::size_t removed = 0;
    // Each event's array is rebuilt; an event whose value is not an array is left untouched.
    for (auto& [event, groups] : hooks->items()) {
        if (!groups.is_array()) continue;
        Sorted kept_groups = Sorted::array();
        for (Sorted& group : groups) {
            // A group with a hooks array loses its engine hooks and is dropped if none are left. A
            // group without such an array is kept as it is.
            if (Sorted* list = group_hooks(group)) {
                Sorted kept = Sorted::array();
                for (Sorted& hook : *list) {
                    if (is_engine_command(hook))
                        ++removed;
                    else
                        kept.push_back(std::move(hook));
                }
                *list = std::move(kept);
                if (list->empty()) continue;
            }
            kept_groups.push_back(std::move(group));
        }
        groups = std::move(kept_groups);
    }
    // Second pass: every event left holding an empty array is erased, including one that was
    // already empty before the call.
    for (auto it = hooks->begin(); it != hooks->end();) {
        if (it->is_array() && it->empty())
            it = hooks->erase(it);
        else
            ++it;
    }
    return removed;
}

std::string claude_hook_command(const std::filesystem::path& engine) {
    std::string command = "\"";
    for (char c : pv::utf8_lossy(engine.native())) {
        // Inside double quotes these four characters are the ones a POSIX shell still treats
        // specially. For example, the engine path /x/a$b becomes "/x/a\$b" hook claude.
        if (c == '"' || c == '\\' || c == '$' || c == '`') command += '\\';
        command += c;
    }
    command += "\" hook claude";
    return command;
}

pv::Status add_engine_groups(Sorted& settings, const std::string& command) {
    if (!settings.is_object()) return pv::Error("the settings are not a JSON object");
    auto hooks = settings.find("hooks");
    // When hooks exists but is not an object, the check inside the loop reports it on the first
    // event.
    if (hooks == settings.end()) hooks = settings.emplace("hooks", Sorted::object()).first;
    for (std::string_view event : kHookEvents) {
        if (!hooks->is_object()) return pv::Error("settings.hooks is not an object");
        auto groups = hooks->find(std::string(event));
        if (groups == hooks->end()) groups = hooks->emplace(std::string(event), Sorted::array()).first;
        if (!groups->is_array()) return pv::Error("hook list is not an array");
        Sorted hook = {{"type", "command"}, {"command", command}, {"timeout", kHookTimeoutSeconds}};
        // Existing groups are kept and nothing checks for an engine entry already present, so two
        // calls add two groups per event.
        groups->push_back(Sorted{{"hooks", Sorted::array({std::move(hook)})}});
    }
    return pv::ok();
}

// pretty gives the indentation and key order, and the final line break is added here.
std::string settings_text(const Sorted& settings) { return pv::json::pretty(settings) + "\n"; }

}  // namespace hooks
