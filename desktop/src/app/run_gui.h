// The native window runner: starts the engine, opens the main window and runs
// the App's frames until the window closes, Ctrl+C or SIGTERM arrives. Each
// of these ends the loop alike, so the App (and with it the engine, which
// gets its shutdown line) is always dropped in order.
//
// Threads: the main thread; it blocks SIGINT and SIGTERM for every thread it
// starts and waits for them on a thread of its own.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace app {

pv::Status run_gui(const std::string& terminal, const std::optional<std::string>& page);

}  // namespace app
