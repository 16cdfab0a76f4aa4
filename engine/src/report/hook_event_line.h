// One line of the diagnostic report per hook-event file: the file's name, its
// state, its source and how long ago it was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace report {

inline constexpr std::uint64_t kHookEventFileLimit = 65'536;  // bytes

// (the event's `at` in whole seconds, "<file name>: <state> from <source>, <ago>")
// for a readable regular file of at most 65,536 bytes holding a JSON object
// whose `at` is an unsigned integer and whose `state` is text; `source` is
// "?" when it is missing or not text. None for anything else (a folder, a
// symbolic link, a file too big, unreadable or malformed). `now` in seconds.
std::optional<std::pair<std::uint64_t, std::string>> hook_event_line(const std::filesystem::path& entry,
                                                                     std::uint64_t now);

}  // namespace report
