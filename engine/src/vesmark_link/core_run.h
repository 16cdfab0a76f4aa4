// Finding the maker's core program: its run folder and the run file it writes
// there while it runs (core-run.json). The engine only reads the file; any
// rule the file breaks makes it unusable as a whole, and the core then counts
// as not running.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesmark_link {

// The API version this engine speaks; a core is usable only when its range
// holds it.
inline constexpr std::uint64_t kApiVersion = 2;

// A usable run file.
struct CoreRun {
    std::string address;           // "127.0.0.1:<port>" as the file gives it
    std::uint16_t port = 0;        // the port of `address`
    std::string instance_id;       // "instanceId": changes at every start of the core
    std::string process_start;     // "processStart"; "" when missing or not text
    std::string core_version;      // "coreVersion"; "" when missing or not text
    std::uint64_t generation = 0;  // 0 when missing or not an unsigned integer
    std::string cli_credential;    // "cliCredential": the unpaired client's bearer (a secret)

    bool operator==(const CoreRun&) const = default;
};

// "Vesmark/core/runtime" under the roaming folder (APPDATA when it is
// absolute, else the XDG configuration folder).
std::filesystem::path run_dir();

// The run file of `dir`, or none: missing, not a regular file (a folder or a
// symbolic link counts as none), unreadable, or breaking a rule of
// parse_run_file.
std::optional<CoreRun> read_run_file();
std::optional<CoreRun> read_run_file(const std::filesystem::path& dir);

// The rules, in order: `v` 3; `apiMin` at most 2 and `apiMax` at least 2
// (unsigned integers); `address` text "127.0.0.1:" and an unsigned 16-bit
// decimal port (one leading '+' allowed); `pid` an integer within 32 bits of
// a live process; `instanceId` and `cliCredential` text. No detail is given
// for a failure.
std::optional<CoreRun> parse_run_file(std::string_view text);

// The port of a "127.0.0.1:<port>" address, or none.
std::optional<std::uint16_t> loopback_port(std::string_view address);

}  // namespace vesmark_link
