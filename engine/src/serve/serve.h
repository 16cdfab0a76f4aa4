// `pyrvane-engine serve`: the request server the desktop starts and drives
// over the process's standard streams.
#pragma once

namespace serve {

// Start-up (the input reader, the hello line, the start log line, the
// workers, the scanner thread), the loop until shutdown, and shutdown.
// Returns when the loop ends; the worker threads are still running then and
// are not waited for, so the caller ends the process without destructors.
void run();

}  // namespace serve
