// The desktop program's command line: the one-shot tasks (help, desktop
// check, launcher, engine check, fixture), the wait for a previous process
// (--restart-after) and the start page handed to a running instance or to a
// new desktop.
//
// An option counts only when a whole argument equals it; its value is the
// argument after it; its first occurrence counts; other arguments are
// ignored. The first one-shot option in the table order ends the program.
//
// Threads: the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace app {

using Args = std::vector<std::string>;

// The index of the first argument equal to `option`.
std::optional<std::size_t> find_option(const Args& args, std::string_view option);

// The help text, with its final line feed.
std::string help_text();

// An unsigned 32-bit decimal number, a leading "+" allowed.
pv::Result<std::uint32_t> parse_u32(std::string_view text);
// A 32-bit float, a leading "+" allowed.
pv::Result<float> parse_f32(std::string_view text);

// True while the process runs (a zombie has ended).
bool process_running(std::uint32_t pid);
// Waits, checking every 100 ms, until the process has ended; fails with
// "Previous Pyrvane process did not exit" after `limit`.
pv::Status wait_for_process_end(std::uint32_t pid,
                                std::chrono::milliseconds limit = std::chrono::seconds(30));

// The pixels per point a fixture may be drawn at (a finite number; anything
// else fails with "--scale requires 1 or 2").
inline constexpr float kLeastScale = 0.5f;
inline constexpr float kLargestScale = 4.0f;

struct FixtureRequest {
    std::filesystem::path json;
    std::filesystem::path png;
    float scale = 1.0f;
};
pv::Result<FixtureRequest> fixture_request(const Args& args);

// The start page word: "new", "capture", "ask", "connections", "settings",
// "welcome", or "show" (no particular page).
std::string start_page_word(const Args& args);

// --check-sidecar: starts the engine, waits up to 10 s for its hello and
// prints the result line.
pv::Status check_sidecar(std::ostream& out);

// What the entry hands on to the layers above it.
struct EntryTasks {
    // Starts the desktop: (settings' terminal text, start page or none).
    std::function<pv::Status(const std::string&, const std::optional<std::string>&)> run_gui;
    // Renders a saved model into a PNG file.
    std::function<pv::Status(const FixtureRequest&)> run_fixture;
    // Whether the desktop may show notifications, for --check-desktop (none:
    // false).
    std::function<bool()> notifications_allowed;
};

// The whole entry: every argument, the program's own path first.
pv::Status desktop_main(const Args& args, std::ostream& out, const EntryTasks& tasks);

}  // namespace app
