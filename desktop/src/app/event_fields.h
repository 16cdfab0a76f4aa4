// The kinds of engine events and the reading rule for their keys: a key
// that is missing or of another JSON type reads as absent.
//
// Threads: any.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"

namespace app {

// The 22 kinds the desktop handles, in kEventKindWords order; Unknown for
// every other `type` and for an event without a text `type`.
enum class EventKind : std::uint8_t {
    Hello,
    Snapshot,
    Cards,
    Routines,
    Harness,
    Vesmark,
    Computer,
    Toolkit,
    Installed,
    ComputerHold,
    Models,
    ReplyResult,
    SendResult,
    CardResult,
    LaunchResult,
    AttachResult,
    HistoryResult,
    ControlResult,
    RoutineResult,
    ShowQuery,
    ShowState,
    ShowCapture,
    Unknown,
};
inline constexpr std::array<std::string_view, 22> kEventKindWords = {
    "hello",         "snapshot",   "cards",        "routines",     "harness",       "vesmark",
    "computer",      "toolkit",    "installed",    "computerHold", "models",        "replyResult",
    "sendResult",    "cardResult", "launchResult", "attachResult", "historyResult", "controlResult",
    "routineResult", "showQuery",  "showState",    "showCapture"};

// The event's kind, matched exactly and case-sensitively.
EventKind event_kind(const pv::json::Value& event);

// The key's text when it holds a JSON string.
inline std::optional<std::string> event_text(const pv::json::Value& event, std::string_view key) {
    const pv::json::Value* value = event.is_object() ? event.find_last(key) : nullptr;
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->as_string();
}

// The key's flag when it holds a JSON boolean.
inline std::optional<bool> event_flag(const pv::json::Value& event, std::string_view key) {
    const pv::json::Value* value = event.is_object() ? event.find_last(key) : nullptr;
    if (value == nullptr || !value->is_bool()) return std::nullopt;
    return value->as_bool();
}

// The string elements of the key's array, in order; other elements are
// skipped, and a missing key or a value that is not an array gives none.
inline std::vector<std::string> event_texts(const pv::json::Value& event, std::string_view key) {
    std::vector<std::string> texts;
    const pv::json::Value* value = event.is_object() ? event.find_last(key) : nullptr;
    if (value == nullptr || !value->is_array()) return texts;
    for (const auto& item : value->items())
        if (item.is_string()) texts.push_back(item.as_string());
    return texts;
}

}  // namespace app
