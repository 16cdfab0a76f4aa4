// Reads one line from a local stream, as both ends of a session's socket do:
// through a buffer of 8192 bytes, up to the first line feed. What came after
// the line feed stays buffered for the raw stream that may follow.
#pragma once

#include <cstddef>
#include <string>

#include "common/result.h"
#include "platform/local_socket.h"

namespace pty {

constexpr std::size_t kLineBufferBytes = 8192;    // bytes asked of the stream per read
constexpr std::size_t kMaxLineBytes = 16u << 20;  // a longer line is refused

class LineReader {
public:
    explicit LineReader(const platform::LocalStream& stream) : stream_(stream) {}

    // The next line without its line feed; at the end of the stream, what
    // came before it (possibly nothing). Failures: the read's system error,
    // or "the line is too long" past kMaxLineBytes.
    pv::Result<std::string> read_line();

    // Hands over the bytes read past the line, and forgets them.
    std::string take_buffered();

private:
    const platform::LocalStream& stream_;
    std::string buffered_;  // read from the stream, not handed out yet
};

}  // namespace pty
