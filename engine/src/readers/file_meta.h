// The two facts about a log file that its readers and their callers compare:
// when it was last written and how long it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace readers {

struct FileMeta {
    std::uint64_t modified_ms = 0;  // last write, ms since the epoch (0 for times before it)
    std::uint64_t size = 0;         // length in bytes
};

// The metadata of the file at `path` (links followed), or nothing when it
// cannot be read. The time is whole seconds times 1000 plus nanoseconds
// divided by 1,000,000.
std::optional<FileMeta> file_meta(const std::filesystem::path& path);

}  // namespace readers
