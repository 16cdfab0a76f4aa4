// The scanner thread of `serve`: owns the scan source and runs every scan and
// every history read away from the loop, one request at a time, in order.
//
// Threads: the body of its own thread; the source and the last-scan list are
// this thread's alone.
#pragma once

#include <memory>

#include "serve/scan_source.h"
#include "serve/serve_message.h"

namespace serve {

// Answers requests until the scanner channel closes or the loop channel does:
// Scan posts Scanned with the new list; History looks the agent's id up in
// the thread's own last scan and posts HistoryDone with that agent's history,
// or with none when the id is not there (also before the first scan).
// A scan that fails by an exception is logged and answered with the last
// list, so the loop never waits for a result that does not come.
void scanner_thread(ScanReceiver requests, LoopSender loop, std::unique_ptr<ScanSource> scanner);

}  // namespace serve
