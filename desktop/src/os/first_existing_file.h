// The first of a few candidate file names that exists in a folder.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace os {

// The folder joined with the first name that gives an existing regular file
// (links followed); none when no name does.
std::optional<std::filesystem::path> first_existing_file(const std::filesystem::path& folder,
                                                         std::span<const std::string_view> names);

}  // namespace os
