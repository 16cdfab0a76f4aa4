// How the launch log line names a launch folder without showing it.
#pragma once

#include <filesystem>
#include <string_view>

namespace procs {

// "the home folder" when `folder` is `home` (compared component by
// component: repeated and trailing separators and "." parts do not count),
// "another folder" when it is an existing folder, else "a folder that isn't
// there".
std::string_view folder_phrase(const std::filesystem::path& folder, const std::filesystem::path& home);

// The same against the user's home folder.
std::string_view folder_phrase(const std::filesystem::path& folder);

}  // namespace procs
