/*
 * Checks and installs a downloaded release archive. unpack_bundle writes the bytes into the
 * staging folder and lists the archive twice through bsdtar. The names must match the required and
 * optional sets exactly, and the long listing must show only regular files. It then extracts the
 * archive, checks each program is an executable x86-64 ELF, and runs the new desktop against the
 * new engine. Only after all of that does it delete the archive, rename staging into the releases
 * folder and call the AfterInstall hooks, launcher first.
 */
#include "updater/bundle.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/json/reader.h"
#include "common/random_uuid.h"
#include "common/whole_file.h"
#include "os/write_atomic.h"

namespace updater {
namespace {

// The size limit of a release bundle given as a file.
constexpr std::uint64_t kMaxBundleBytes = 2048ull * 1024 * 1024;

// Passed as the time limit of each bsdtar run separately, so listing, long listing and extraction
// together may take up to three times this.
constexpr std::chrono::seconds kTarLimit{120};
constexpr std::chrono::seconds kSelfCheckLimit{60};
// One message for every failed header test, so the caller sees the same reason whichever byte was
// wrong.
constexpr const char* kNotNative = "release program is not native to this Linux architecture";

// Splits on '\n' and drops one trailing '\r' per line; a final newline adds no empty line because
// the loop stops once start reaches the end. Example: "a\r\n\nb\n" gives {"a", "", "b"}; empty
// output gives an empty vector.
std::vector<std::string> output_lines(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The whole output is rejected on any invalid UTF-8, before any splitting.
pv::Result<std::vector<std::string>> utf8_lines(const std::string& output) {
    if (!pv::json::valid_utf8(output)) return pv::Error("stream did not contain valid UTF-8");
    return output_lines(output);
}

// Little-endian read of two bytes; the caller must keep at + 1 inside the buffer. Example: bytes
// 0x3e, 0x00 give 62.
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

// The whole file is read, up to kMaxBundleBytes, only to test its header. Then the owner's execute
// bit is checked, and only that bit.
pv::Status check_program(const std::filesystem::path& path) {
    std::string bytes = PV_TRY(pv::read_whole_file(path, kMaxBundleBytes));
    PV_TRY(check_native_arch(bytes));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return pv::Error::from_errno("reading \"" + path.string() + "\"");
    if ((st.st_mode & S_IXUSR) == 0)
        return pv::Error("release program " + path.filename().string() + " is not executable");
    return pv::ok();
}

}  // namespace

// Built once on first call; the four names must each appear exactly once in the archive.
const std::vector<std::string>& required_entries() {
    static const std::vector<std::string> names = {std::string(kAppProgram), std::string(kEngineProgram),
                                                   std::string(kAppIcon), "LICENSE"};
    return names;
}

// The maker's bus does not ship for this system: its three entries are
// optional, as the speech program and its licence are.
const std::vector<std::string>& optional_entries() {
    static const std::vector<std::string> names = {std::string(kBusProgram), "VESMARK-BUS-LICENSE",
                                                   "VESMARK-BUS-COMMIT", std::string(kSpeechProgram),
                                                   "WHISPER-LICENSE"};
    return names;
}

// With an empty listing the archive passes only if nothing is required. Otherwise duplicates fail:
// for example, "LICENSE" listed twice counts 2. Any name outside both lists also fails, including
// directory entries such as "./".
bool archive_listing_is_exact(const std::vector<std::string>& entries,
                              const std::vector<std::string>& required,
                              const std::vector<std::string>& optional) {
    if (entries.empty()) return required.empty();
    auto count = [&](const std::string& name) { return std::count(entries.begin(), entries.end(), name); };
    for (const std::string& name : required)
        if (count(name) != 1) return false;
    // This pass also catches duplicated optional entries, which the required loop never looks at.
    for (const std::string& entry : entries) {
        bool known = std::find(required.begin(), required.end(), entry) != required.end() ||
                     std::find(optional.begin(), optional.end(), entry) != optional.end();
        if (!known || count(entry) != 1) return false;
    }
    return true;
}

pv::Status check_native_arch(std::string_view bytes) {
    // ELF identification: magic, 64-bit class, little-endian data, version 1;
    // then e_type (executable or shared object) and e_machine 62 (x86-64).
    if (bytes.size() < 64) return pv::Error(kNotNative);
    // The explicit length 4 keeps the view exact, since the literal is split after its escape.
    if (bytes.substr(0, 4) != std::string_view("\x7f"
                                               "ELF",
                                               4))
        return pv::Error(kNotNative);
    if (bytes[4] != 2 || bytes[5] != 1 || bytes[6] != 1) return pv::Error(kNotNative);
    std::uint16_t type = le16(bytes, 16);
    // Type 3 (shared object) is also accepted, which covers position-independent executables.
    if (type != 2 && type != 3) return pv::Error(kNotNative);
    if (le16(bytes, 18) != 62) return pv::Error(kNotNative);
    return pv::ok();
}

platform::HelperCommand tar_command(std::vector<std::string> args) {
    platform::HelperCommand command;
    command.program = "bsdtar";
    command.args = std::move(args);
    return command;
}

pv::Result<std::vector<std::string>> list_archive(const std::filesystem::path& archive) {
    auto listed = PV_TRY(platform::run_helper(tar_command({"-tf", archive.string()}), kTarLimit));
    if (listed.status != 0) return pv::Error("invalid release archive");
    return utf8_lines(listed.stdout);
}

// Cuts the hex string 8-4-4-4-rest, e.g. 32 digits become the usual five hyphenated groups.
std::string hyphenated_uuid() {
    std::string hex = pv::random_uuid_hex();
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

pv::Result<std::filesystem::path> unpack_bundle(const std::filesystem::path& staging, std::string bytes,
                                                const std::filesystem::path& releases,
                                                const std::string& version, const AfterInstall& after) {
    namespace fs = std::filesystem;
    // The archive sits inside the folder it is extracted into, so it must be removed before the
    // rename or it would end up in the release folder.
    const fs::path archive = staging / kStagedBundle;
    auto written = os::write_atomic(archive, bytes);
    // The bytes are dropped before the write's result is checked, so the memory is freed on the
    // failure path as well as before bsdtar runs.
    bytes.clear();
    bytes.shrink_to_fit();
    if (!written.ok()) return std::move(written).error();

    std::vector<std::string> entries = PV_TRY(list_archive(archive));
    if (!archive_listing_is_exact(entries, required_entries(), optional_entries()))
        return pv::Error("unexpected archive contents");

    // In the -tv listing each line starts with the entry's type character; '-' is a regular file,
    // so links, directories and devices all fail, as does an empty line.
    auto long_listing = PV_TRY(platform::run_helper(tar_command({"-tvf", archive.string()}), kTarLimit));
    constexpr const char* kNonFiles = "release archive contains links or non-files";
    if (long_listing.status != 0) return pv::Error(kNonFiles);
    std::vector<std::string> lines = PV_TRY(utf8_lines(long_listing.stdout));
    for (const std::string& line : lines)
        if (line.empty() || line[0] != '-') return pv::Error(kNonFiles);

    // Extracted into staging with ownership not taken from the archive.
    auto unpacked = PV_TRY(platform::run_helper(
        tar_command({"-xf", archive.string(), "--no-same-owner", "-C", staging.string()}), kTarLimit));
    if (unpacked.status != 0) return pv::Error("could not unpack release");

    // App and engine must always pass; bus and speech are checked only when present.
    // symlink_status makes a dangling link count as present, so it reaches check_program and fails
    // there.
    for (std::string_view program : {kAppProgram, kEngineProgram, kBusProgram, kSpeechProgram}) {
        const fs::path path = staging / program;
        bool required = program == kAppProgram || program == kEngineProgram;
        std::error_code ec;
        if (!required && !fs::exists(fs::symlink_status(path, ec))) continue;
        PV_TRY(check_program(path));
    }

    // The new desktop starts the new engine and waits for its hello.
    platform::HelperCommand self_check;
    self_check.program = (staging / kAppProgram).string();
    self_check.args = {"--check-sidecar"};
    self_check.env = {{"PYRVANE_ENGINE", (staging / kEngineProgram).string()}};
    // This is the first code from the archive to run, and it runs only after every check above has
    // passed.
    auto checked = PV_TRY(platform::run_helper(self_check, kSelfCheckLimit));
    if (checked.status != 0) return pv::Error("updated desktop and engine are incompatible");

    std::error_code ec;
    // fs::remove returns false without an error code when nothing was there, so a cause is
    // supplied for that case.
    if (!fs::remove(archive, ec)) {
        pv::Error error("removing \"" + archive.string() + "\"");
        error.causes.push_back(ec ? ec.message() : "No such file or directory");
        return error;
    }
    // The random suffix gives each install its own folder, even when the same version is installed
    // twice.
    const fs::path folder = releases / (version + "-" + hyphenated_uuid());
    fs::rename(staging, folder, ec);
    if (ec) {
        pv::Error error("moving the release into \"" + folder.string() + "\"");
        error.causes.push_back(ec.message());
        return error;
    }
    const fs::path program = folder / kAppProgram;
    // Hooks run after the rename, launcher before autostart; unset hooks are skipped. A hook
    // failure returns an error but leaves the renamed release folder in place.
    if (after.install_launcher) PV_TRY(after.install_launcher(folder));
    if (after.refresh_autostart) PV_TRY(after.refresh_autostart(program));
    return program;
}

}  // namespace updater
