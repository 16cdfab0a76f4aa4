// What the readers of agents that keep one log file per session share: the
// text a working folder is compared under, the age bound of a session file,
// and the choice of the newest session file in a folder. Nothing here fails:
// a folder that cannot be listed simply has no session file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace readers {

// A chosen session file.
struct SessionFile {
    std::filesystem::path path;     // the file
    std::uint64_t modified_ms = 0;  // its last write, ms since the epoch
};

// The working folder as the agents store it: its canonical absolute path
// (links resolved) when that can be had, else the text as given; ill-formed
// UTF-8 replaced by U+FFFD. Agents compare it byte for byte, case included.
std::string folder_text(std::string_view cwd);

// The oldest modification time a session file of an agent started at
// `start_s` (whole Unix seconds) may have: 60 seconds before the start, in ms;
// 0 (no bound) for a start below 60.
std::uint64_t since_bound_ms(std::uint64_t start_s);

// Whether a path names a file with the extension "jsonl".
bool is_jsonl(const std::filesystem::path& path);

// The newest entry of `folder` with the extension "jsonl" whose metadata can
// be read and whose modification time is at or after `bound_ms`; of equal
// times the one listed later. With `files_only` an entry must be a regular
// file (links followed). Nothing when the folder cannot be listed or no entry
// qualifies.
std::optional<SessionFile> newest_jsonl(const std::filesystem::path& folder, std::uint64_t bound_ms,
                                        bool files_only);

// Whether a text can stand as one file name inside a folder.
bool one_segment(std::string_view name);

// The value of an environment variable when it is set and not empty.
std::optional<std::filesystem::path> env_folder(const char* name);

}  // namespace readers
