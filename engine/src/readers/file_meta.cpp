/*
 * Wraps stat into FileMeta, giving zero for modification times before the epoch and for sizes that
 * are not positive.
 */
#include "readers/file_meta.h"

#include <sys/stat.h>

namespace readers {

std::optional<FileMeta> file_meta(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileMeta meta;
    if (st.st_mtim.tv_sec >= 0) {
        // For example tv_sec 1700000000 and tv_nsec 250000000 give 1700000000250.
        meta.modified_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                           static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
    }
    meta.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return meta;
}

}  // namespace readers
