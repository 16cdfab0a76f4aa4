/*
 * Checks each candidate name in the given order and returns the first that is a regular file in
 * the folder. A name whose check fails is skipped without throwing.
 */
#include "os/first_existing_file.h"

#include <system_error>

namespace os {

std::optional<std::filesystem::path> first_existing_file(const std::filesystem::path& folder,
                                                         std::span<const std::string_view> names) {
    for (std::string_view name : names) {
        std::filesystem::path path = folder / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return std::nullopt;
}

}  // namespace os
