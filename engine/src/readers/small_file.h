// Bounded reads of files that other programs write, for the readers that need
// whole small files or the first lines of a log. Only regular files are read
// (a named pipe would block a scan, a device never ends), and no read passes
// its byte limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace readers {

// The whole file at `path` when it is a regular file of at most `limit` bytes
// holding well-formed UTF-8; nothing otherwise.
std::optional<std::string> read_small_text(const std::filesystem::path& path, std::uint64_t limit);

// Reads one regular file line by line through an 8 KiB buffer.
class LineReader {
public:
    // Opens `path`; at most `budget` bytes of it are ever taken.
    LineReader(const std::filesystem::path& path, std::uint64_t budget);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Whether the file could be opened and is a regular file.
    bool is_open() const { return fd_ >= 0; }

    // The next line, its line feed (or carriage return and line feed)
    // removed; a last line without a line feed counts. Nothing at the end of
    // the file, after a read error, or when the line runs past the budget;
    // after that, nothing ever again. The bytes are given as they are.
    std::optional<std::string> next();

private:
    bool fill();

    int fd_ = -1;
    std::uint64_t budget_ = 0;  // bytes that may still be read
    std::string buf_;           // read but not yet given out
    std::size_t pos_ = 0;       // start of what is not given out in buf_
    bool done_ = false;         // end of file, error or budget reached
    bool at_eof_ = false;       // the end of the file was reached (no error)
};

}  // namespace readers
