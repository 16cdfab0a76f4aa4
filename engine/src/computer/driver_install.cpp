/*
 * Locates or installs the pinned driver release. The lookups read the manifest and environment on
 * each call and keep nothing. install_driver downloads, compares the SHA-256 with the manifest,
 * and unpacks into a private temporary folder beside the version folder; only after a successful
 * unpack does it delete sibling versions and switch off telemetry. install_if_missing ties these
 * together: an existing program wins, a driver that cannot be had fails early with the readable
 * text, and otherwise it installs and looks again.
 */
#include "computer/driver_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "common/random_uuid.h"
#include "common/sha256.h"
#include "computer/driver_download.h"
#include "computer/driver_endpoint.h"
#include "computer/driver_unpack.h"
#include "platform/hex.h"
#include "platform/support.h"
#include "run/run_helper.h"

namespace computer {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoBuild = "Cua Driver has no build for this system";
constexpr const char* kChecksum = "the Cua Driver download didn't match its checksum, so it wasn't used";

const char* real_env(const char* name) { return std::getenv(name); }

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Requires both a regular file and execute permission for this process.
bool is_executable_file(const char* path) { return is_file(path) && ::access(path, X_OK) == 0; }

// ".download-" and a random version 4 UUID, hyphenated.
std::string temp_name() {
    // The hex digits are split into groups of 8, 4, 4, 4 and the rest, so they read as a
    // hyphenated UUID.
    const std::string hex = pv::random_uuid_hex();
    return ".download-" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

std::string digest_text(std::string_view bytes) {
    std::string out;
    platform::append_hex(pv::sha256(bytes), out);
    return out;
}

// Removes every entry of `parent` but `keep`; failures are ignored.
void remove_others(const fs::path& parent, const fs::path& keep) {
    std::error_code ec;
    // Iteration stops quietly at the first iterator error, so a partly unreadable folder is left
    // as it is.
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        // Entries are matched by file name only, so the version folder named by keep survives and
        // every sibling is removed.
        if (it->path().filename() == keep.filename()) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

}  // namespace

fs::path install_dir(const DriverManifest& manifest) {
    return platform::support_dir() / "cua-driver" / manifest.version;
}

std::optional<fs::path> install_dir() {
    std::optional<DriverManifest> manifest = DriverManifest::parse();
    if (!manifest) return std::nullopt;
    return install_dir(*manifest);
}

std::optional<fs::path> driver_program() { return driver_program(real_env); }

std::optional<fs::path> driver_program(const pv::EnvLookup& env) {
    if (const char* bin = env("PYRVANE_CUA_BIN"); bin != nullptr && *bin != '\0' && is_file(bin)) {
        std::error_code ec;
        fs::path absolute = fs::absolute(bin, ec);  // never looked up on PATH
        // If making the path absolute fails, the variable's text is used as given.
        return ec ? fs::path(bin) : absolute;
    }
    std::optional<DriverManifest> manifest = DriverManifest::parse(env);
    if (!manifest) return std::nullopt;
    // Only the first entry of kDriverPrograms is looked for.
    fs::path program = platform::support_dir(env) / "cua-driver" / manifest->version / kDriverPrograms[0];
    if (is_file(program)) return program;
    return std::nullopt;
}

bool no_driver_can_be_had() { return no_driver_can_be_had(real_env); }

bool no_driver_can_be_had(const pv::EnvLookup& env) {
    if (const char* bin = env("PYRVANE_CUA_BIN"); bin != nullptr && *bin != '\0' && is_executable_file(bin))
        return false;
    // A set download address is enough to say a driver can be had; the address itself is checked
    // only when the download runs.
    if (const char* url = env("PYRVANE_CUA_URL"); url != nullptr && *url != '\0') return false;
    std::optional<DriverManifest> manifest = DriverManifest::parse(env);
    if (!manifest) return true;
    return !is_file(platform::support_dir(env) / "cua-driver" / manifest->version / kDriverPrograms[0]);
}

pv::Status install_driver() {
    std::optional<DriverManifest> manifest = DriverManifest::parse();
    if (!manifest) return pv::Error(kNoBuild);
    const fs::path install = install_dir(*manifest);
    const std::string body = PV_TRY(download_archive(manifest->url));
    // This is compared before any folder is made, so a bad download leaves the disk untouched.
    if (digest_text(body) != manifest->sha256) return pv::Error(kChecksum);

    const fs::path parent = install.parent_path();
    PV_TRY(pv::make_dirs(parent));
    const fs::path temp = parent / temp_name();
    std::error_code ec;
    // mkdir is called directly with mode 0700, so the folder is private from creation, and an
    // existing folder is an error instead of being reused.
    if (::mkdir(temp.c_str(), 0700) != 0) ec = std::error_code(errno, std::generic_category());
    if (ec) {
        pv::Error e("creating \"" + temp.string() + "\"");
        e.causes.push_back(ec.message());
        return e;
    }
    // The umask can strip bits from mkdir's mode, so owner permissions are applied again; the
    // outcome of this call is not checked.
    fs::permissions(temp, fs::perms::owner_all, ec);
    pv::Status unpacked = unpack_driver(temp, manifest->url, body, install);
    // The folder is removed before the unpack result is looked at, so it goes on success and
    // failure alike; its error is discarded.
    fs::remove_all(temp, ec);
    if (!unpacked.ok()) return unpacked;
    // Pruning runs only after a successful unpack, so a failed install keeps the older versions.
    remove_others(parent, install);

    run::Command telemetry = driver_command(install / kDriverPrograms[0], {"telemetry", "disable"});
    (void)run::run_helper(telemetry, kTelemetryLimit);
    return pv::ok();
}

pv::Result<fs::path> install_if_missing() {
    if (std::optional<fs::path> program = driver_program()) return *program;
    // This check comes before installing, so the ordinary no-driver case returns kNotInstalledText
    // instead of a download error.
    if (no_driver_can_be_had()) return pv::Error(std::string(kNotInstalledText));
    PV_TRY(install_driver());
    std::optional<fs::path> program = driver_program();
    // The install reported success, yet the first program name is not a file in the version
    // folder.
    if (!program) return pv::Error("the Cua Driver download has no cua-driver program");
    return *program;
}

}  // namespace computer
