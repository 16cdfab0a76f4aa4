// The one bounded file reader of every transcript and session-log reader: at
// most a given number of bytes from the start of a file, or from its end with
// the first, cut line dropped. Readers never fail, so neither does this: a file
// that cannot be read gives nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace readers {

// At most `limit` bytes of the file at `path`, decoded as UTF-8 with every
// ill-formed sequence replaced by U+FFFD.
//
// Without `tail`, or when the file is not longer than `limit`, the bytes come
// from the start of the file. With `tail` and a longer file they are its last
// `limit` bytes, of which everything up to and including the first line feed
// is dropped (that line was cut by the window); bytes without a line feed are
// kept whole, and a window whose only line feed is its last byte gives "".
//
// Nothing when the file cannot be opened, measured or read, and nothing for a
// path that is not a regular file (a pipe would block, a device never ends).
std::optional<std::string> read_text_tail(const std::filesystem::path& path, bool tail, std::uint64_t limit);

}  // namespace readers
