// Reading a whole small file into memory, or the tail of a long one.
//
// The file is opened without blocking (a named pipe with no writer cannot
// stall the open) and must be a regular file: a pipe, a device or a folder is
// refused before anything is read. No read passes its byte limit, so a file
// that keeps growing or a huge sparse file costs no more than the limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace pv {

// The limit of the one-argument form, for a reader that names none.
inline constexpr std::uint64_t kWholeFileLimit = 64ull * 1024 * 1024;

// The file's bytes, at most `limit` of them. Failures:
// - "cannot read \"<path>\"" with the system error as its cause (sys_errno
//   ENOENT for a missing file, EISDIR for a folder) when it cannot be opened
//   or read;
// - "\"<path>\" is not a regular file" for a pipe, a device or a socket;
// - "\"<path>\" is larger than <limit> bytes" (sys_errno EFBIG), by its size
//   or by what a read finds past the limit.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t limit);
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Whether the last part of a path may be a symbolic link that is followed.
enum class Links { follow, refuse };

// At most the first `limit` bytes of the regular file at `path` (a longer
// file is cut there, not refused). Failures as read_whole_file's, without the
// size limit.
Result<std::string> read_file_start(const std::filesystem::path& path, std::uint64_t limit);

// The last bytes of a file and its whole size.
struct FileTail {
    std::string bytes;       // at most the asked-for number, from the end
    std::uint64_t size = 0;  // the file's size when it was measured
};

// The last `tail` bytes of the regular file at `path`, read by seeking to
// them (the bytes before are never read). Failures as read_whole_file's,
// without the size limit. With Links::refuse a path that is itself a link fails
// ("cannot read", sys_errno ELOOP) without anything behind it being opened.
Result<FileTail> read_file_tail(const std::filesystem::path& path, std::uint64_t tail,
                                Links links = Links::follow);

}  // namespace pv
