/*
 * Reads and writes devices.json in a phone folder. load_devices turns any failure into an empty
 * list. save_devices first checks the file already on disk: when it exists but will not read, it
 * is renamed to devices.json.bad before write_phone_file writes the new list. devices_lock() hands
 * out the one mutex that callers hold around a load and a save.
 */
#include "mobile/devices_file.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/folders.h"
#include "common/whole_file.h"
#include "mobile/phone_file.h"
#include "platform/support.h"
#include "runtime/event_writer.h"

namespace mobile::host {

namespace {

// The size limit of the list of paired phones.
constexpr std::uint64_t kMaxDevicesFileBytes = 4 * 1024 * 1024;

namespace fs = std::filesystem;

constexpr const char* kDevicesFile = "devices.json";
constexpr const char* kBrokenDevicesFile = "devices.json.bad";  // a list that did not read, kept for the user

// Why the devices.json at `file` does not read, or nothing when it reads or is
// missing.
std::optional<pv::Error> unreadable(const fs::path& file) {
    // Only a missing file (ENOENT) counts as fine. Any other read error, including a file over 4
    // MiB, is returned as the reason.
    auto bytes = pv::read_whole_file(file, kMaxDevicesFileBytes);
    if (!bytes.ok()) {
        if (bytes.error().sys_errno == ENOENT) return std::nullopt;
        return std::move(bytes).error();
    }
    auto list = model::devices_from_text(*bytes);
    if (!list.ok()) return std::move(list).error();
    return std::nullopt;
}

}  // namespace

fs::path phone_dir() { return platform::support_dir() / "phone"; }

std::mutex& devices_lock() {
    // A function-local static is built once, and its first use is thread-safe, so every caller
    // gets the same mutex.
    static std::mutex m;
    return m;
}

std::vector<model::Device> load_devices() { return load_devices(phone_dir()); }

std::vector<model::Device> load_devices(const fs::path& dir) {
    auto bytes = pv::read_whole_file(dir / kDevicesFile, kMaxDevicesFileBytes);
    // Any failure gives an empty list. A later save would write that list over the old file if
    // save_devices did not set the unreadable file aside first.
    if (!bytes.ok()) return {};
    auto list = model::devices_from_text(*bytes);
    if (!list.ok()) return {};
    return std::move(list).value();
}

pv::Status save_devices(const std::vector<model::Device>& devices) {
    return save_devices(phone_dir(), devices);
}

pv::Status save_devices(const fs::path& dir, const std::vector<model::Device>& devices) {
    const fs::path file = dir / kDevicesFile;
    if (auto why = unreadable(file)) {
        const fs::path bad = dir / kBrokenDevicesFile;
        // rename replaces an older devices.json.bad. errno is captured straight away, and on
        // failure nothing is written.
        if (std::rename(file.c_str(), bad.c_str()) != 0) {
            int err = errno;
            return pv::Error::from_errno(
                "cannot keep the unreadable \"" + file.string() + "\" as \"" + bad.string() + "\"", err);
        }
        runtime::log_line("paired phones: \"{}\" did not read ({}); kept it as \"{}\"", file.string(),
                          why->full_text(), bad.string());
    }
    return write_phone_file(file, model::devices_to_text(devices));
}

}  // namespace mobile::host
