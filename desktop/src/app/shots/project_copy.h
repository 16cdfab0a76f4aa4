// Saving a Point & Ask screenshot handed to an agent: inside the agent's
// project under .pyrvane/shots, but only where git is sure to ignore it (the
// repository's info/exclude gains two lines when needed), else in the
// desktop's screenshots folder.
//
// Threads: worker threads; nothing is shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace shots {

// The lines added to the repository's exclude file.
inline constexpr std::string_view kIgnoreBlock = "# Vesmark Pyrvane screenshots\n.pyrvane/\n";

// The exclude file's new content, or none when a line is already exactly
// ".pyrvane/" (one carriage return at its end is ignored).
std::optional<std::string> exclude_with_block(std::string_view old_content);

// "point-" + a fresh hyphenated UUID + ".png".
std::string shot_name();

// Writes the bytes as `name` into `folder` (created with its parents, the
// error then reads "creating <folder>") through the atomic writer: the path.
pv::Result<std::filesystem::path> write_into_folder(const std::filesystem::path& folder,
                                                    std::string_view name,
                                                    std::span<const std::uint8_t> bytes);

// Saves the PNG into the project's .pyrvane/shots when git ignores the file
// there, else into `fallback`: the written file. Only a failure to write
// into `fallback` is an error.
pv::Result<std::filesystem::path> save_into_project(std::span<const std::uint8_t> png,
                                                    const std::optional<std::filesystem::path>& project,
                                                    const std::filesystem::path& fallback);

}  // namespace shots
