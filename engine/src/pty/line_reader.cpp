/*
 * Splits a stream into lines: reads append to buffered_, each scan resumes where the last stopped,
 * and bytes after the line feed wait for the next call or take_buffered.
 */
#include "pty/line_reader.h"

#include <utility>

namespace pty {

pv::Result<std::string> LineReader::read_line() {
    std::size_t searched = 0;
    char buf[kLineBufferBytes];
    for (;;) {
        std::size_t nl = buffered_.find('\n', searched);
        if (nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        searched = buffered_.size();
        if (buffered_.size() > kMaxLineBytes) return pv::Error("the line is too long");
        std::size_t n = PV_TRY(stream_.read_some(buf, sizeof buf));
        // At the end of the stream, the unterminated rest counts as the last line, even when it is
        // empty.
        if (n == 0) return std::exchange(buffered_, {});
        buffered_.append(buf, n);
    }
}

std::string LineReader::take_buffered() { return std::exchange(buffered_, {}); }

}  // namespace pty
