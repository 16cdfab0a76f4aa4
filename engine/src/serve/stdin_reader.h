// The standard-input reader of `serve`: turns the desktop's request stream
// into Line messages on the loop channel and reports its end.
//
// Threads: the body of its own thread, which alone reads standard input.
#pragma once

#include "serve/serve_message.h"

namespace serve {

// Reads lines from `fd` until its end and posts each as a Line: the bytes up
// to a line feed, the line feed dropped and then one carriage return before
// it; a last line without a line feed is posted as it is. An empty line is
// posted too. The end of input, a read failure or a line that is not UTF-8
// (which is not posted) ends the reading with InputEnded. When the loop
// channel is closed the reader ends at once, without InputEnded.
void read_input_lines(int fd, LoopSender loop);

// read_input_lines on standard input.
void read_stdin_lines(LoopSender loop);

}  // namespace serve
