// The texts that every session-log reader takes out of a message: the text of
// a `content` value, and the first line of a text (for titles).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"

namespace readers {

// The text of a message's `content`: a string is itself; of an array, the
// `text` strings of the parts whose `type` is "text", absent or not a string,
// joined by line feeds (nothing when no part has one); any other value gives
// nothing. A part of any other type is skipped even when it has a `text`.
std::optional<std::string> content_text(const pv::json::Value& content);

// The text up to its first line feed, one carriage return before it dropped;
// the whole text when it has none.
std::string_view first_line(std::string_view text);

}  // namespace readers
