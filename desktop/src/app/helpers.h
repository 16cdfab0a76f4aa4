// Small helpers the App's handlers share: request ids in engine events,
// JSON texts, spaced appends and fresh UUIDs.
//
// Threads: any.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"

namespace app {

// A new random (version 4) UUID, lower-case and hyphenated.
std::string new_uuid_string();

// True when the event is an object whose `requestId` is a string equal to `id`.
bool has_request_id(const pv::json::Value& event, std::string_view id);

// {"question": text}.
pv::json::Value question_object(std::string text);

// The value's text when it is a string.
std::optional<std::string> value_text(const pv::json::Value& value);

// Appends `text`, with one blank first when the buffer is not empty and does
// not already end in white space.
void append_spaced(std::string& buffer, std::string_view text);

// The text without leading and trailing Unicode white space.
std::string trim_white_space(std::string_view text);

}  // namespace app
