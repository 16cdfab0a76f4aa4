// The standard-input reader of `serve`: turns the desktop's request stream
// into Line messages on the loop channel and reports its end.
//
// Threads: the body of its own thread, which alone reads standard input.
#pragma once

#include <functional>
#include <string_view>

#include "serve/serve_message.h"

namespace serve {

// The one line written to standard error when a line is not UTF-8.
inline constexpr std::string_view kNotUtf8Line =
    "pyrvane-engine: a line of standard input is not UTF-8; ending";

// Reads lines from `fd` until its end and posts each as a Line: the bytes up
// to a line feed, the line feed dropped and then one carriage return before
// it; a last line without a line feed is posted as it is. An empty line is
// posted too. The end of input, a read failure or a line that is not UTF-8
// (which is not posted, and for which kNotUtf8Line goes to `error_line`
// first) ends the reading with InputEnded. When the loop channel is closed
// the reader ends at once, without InputEnded.
void read_input_lines(int fd, LoopSender loop, const std::function<void(std::string_view)>& error_line);

// read_input_lines on standard input.
void read_stdin_lines(LoopSender loop);

}  // namespace serve
