/*
 * Locates and reads the core's run file. read_run_file(dir) accepts core-run.json only as a
 * regular file, reads it with the kMaxRunFileBytes cap and hands the text to parse_run_file.
 * parse_run_file checks each rule in turn: version, API range, loopback address, a live pid,
 * instance id and credential. It fills a CoreRun only when every rule passes, and loopback_port
 * splits the port out of the address. Any failure returns nullopt with no reason given, so callers
 * treat the core as not running.
 */
#include "vesmark_link/core_run.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/folders.h"
#include "common/whole_file.h"
#include "platform/process_alive.h"

namespace vesmark_link {

namespace {

// The size limit of the core's run file.
constexpr std::uint64_t kMaxRunFileBytes = 64 * 1024;

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Joined onto the run folder given to read_run_file.
constexpr std::string_view kRunFile = "core-run.json";
constexpr std::string_view kLoopbackPrefix = "127.0.0.1:";
// Only this exact version is accepted; a file of any other version reads as no file.
constexpr std::uint64_t kRunFileVersion = 3;

// The unsigned integer under `key`, or none.
std::optional<std::uint64_t> unsigned_member(const Json& j, const char* key) {
    auto it = j.find(key);
    // A signed or floating value such as -1 or 3.0 is not unsigned in nlohmann::json, so it counts
    // as missing.
    if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

// The pointer points into `j` and is valid only while `j` lives; it is null when the key is
// missing or not a string.
const std::string* text_member(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

}  // namespace

fs::path run_dir() { return pv::user_folders().roaming / "Vesmark" / "core" / "runtime"; }

std::optional<std::uint16_t> loopback_port(std::string_view address) {
    if (!address.starts_with(kLoopbackPrefix)) return std::nullopt;
    std::string_view digits = address.substr(kLoopbackPrefix.size());
    // from_chars rejects a sign, so one '+' is stripped first; "+80" gives 80, while "++80" still
    // fails in from_chars.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // The prefix alone, or the prefix and '+', leaves no digits.
    if (digits.empty()) return std::nullopt;
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Parsing into uint16_t fails for "70000" as out of range, and "80x" leaves `end` short of the
    // last byte; "0" is accepted.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return port;
}

std::optional<CoreRun> parse_run_file(std::string_view text) {
    // The non-throwing overload marks bad JSON as discarded instead of raising an exception.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;

    // A missing `v` gives nullopt, which is unequal to 3 and fails as well.
    if (unsigned_member(j, "v") != kRunFileVersion) return std::nullopt;
    auto api_min = unsigned_member(j, "apiMin");
    // The core's [apiMin, apiMax] must contain kApiVersion: 1..3 passes for 2, while 3..5 fails
    // here.
    if (!api_min || *api_min > kApiVersion) return std::nullopt;
    auto api_max = unsigned_member(j, "apiMax");
    if (!api_max || *api_max < kApiVersion) return std::nullopt;
    const std::string* address = text_member(j, "address");
    if (!address) return std::nullopt;
    auto port = loopback_port(*address);
    auto pid = unsigned_member(j, "pid");
    // The pid is bounded to 32 bits before the narrowing cast, so 4294967296 is refused rather
    // than wrapped to 0.
    if (!port || !pid || *pid > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    // A file left behind by a core that has exited is refused here.
    if (!platform::process_alive(static_cast<std::uint32_t>(*pid))) return std::nullopt;

    CoreRun run;
    run.address = *address;
    run.port = *port;
    const std::string* instance = text_member(j, "instanceId");
    if (!instance) return std::nullopt;
    run.instance_id = *instance;
    // The optional texts never reject the file; they stay empty when missing or not strings.
    if (const std::string* s = text_member(j, "processStart")) run.process_start = *s;
    if (const std::string* s = text_member(j, "coreVersion")) run.core_version = *s;
    run.generation = unsigned_member(j, "generation").value_or(0);
    const std::string* credential = text_member(j, "cliCredential");
    if (!credential) return std::nullopt;
    run.cli_credential = *credential;
    return run;
}

std::optional<CoreRun> read_run_file() { return read_run_file(run_dir()); }

std::optional<CoreRun> read_run_file(const fs::path& dir) {
    const fs::path file = dir / kRunFile;
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link fails the regular-file test instead
    // of being read through.
    const fs::file_status st = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(st)) return std::nullopt;
    auto bytes = pv::read_whole_file(file, kMaxRunFileBytes);
    if (!bytes.ok()) return std::nullopt;
    return parse_run_file(*bytes);
}

}  // namespace vesmark_link
