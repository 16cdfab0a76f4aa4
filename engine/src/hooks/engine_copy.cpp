/*
 * Keeps a stable copy of the running engine in the bin folder. install_engine_copy first copies
 * the canonical running program to a staging name and flushes it. It then sweeps old retired
 * copies, moves any current copy aside under a random retired name, and renames the staging file
 * into place. stable_engine_path and refresh_engine_copy compare the running program with the copy
 * and install only when the copy is missing or different. refresh never makes a first copy and
 * drops every error.
 */
#include "hooks/engine_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>

#include "common/folders.h"
#include "common/random_uuid.h"
#include "common/whole_file.h"
#include "platform/support.h"

namespace hooks {

namespace fs = std::filesystem;

namespace {

// The size limit of the engine program, compared with its copy.
constexpr std::uint64_t kMaxEngineProgramBytes = 1024 * 1024 * 1024;

constexpr const char* kCopyName = "pyrvane-engine";
constexpr const char* kStagingName = "pyrvane-engine.new";
constexpr const char* kRetiredPrefix = "pyrvane-engine.old-";

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// Takes the error_code's value as an errno number for pv::Error.
pv::Error from_code(std::string what, const std::error_code& ec) {
    return pv::Error::from_errno(std::move(what), ec.value());
}

// Resolves links and relative parts, so /proc/self/exe yields the real program file and
// comparisons with the copy use one form.
pv::Result<fs::path> canonical_running(const fs::path& running) {
    std::error_code ec;
    fs::path canonical = fs::canonical(running, ec);
    if (ec) return from_code("cannot find the running engine program", ec);
    return canonical;
}

// Flushes a finished file to the disk, so that a crash right after the
// rename cannot leave an empty program under the copy's name.
pv::Status flush_file(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return pv::Error::from_errno("copying to " + quoted(file));
    int rc = ::fsync(fd);
    // errno is saved before close, which may overwrite it.
    int err = errno;
    ::close(fd);
    if (rc != 0) return pv::Error::from_errno("copying to " + quoted(file), err);
    return pv::ok();
}

// Deletes every retired copy; one that cannot go (or a folder that cannot be
// listed) stays for a later install.
void delete_retired(const fs::path& bin) {
    std::error_code ec;
    // The walk stops at the first listing error; a failure to remove one entry is ignored and the
    // walk goes on.
    for (fs::directory_iterator it(bin, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!it->path().filename().native().starts_with(kRetiredPrefix)) continue;
        std::error_code gone;
        fs::remove(it->path(), gone);
    }
}

bool exists_no_follow(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link under the copy's name still counts
    // as existing and is renamed aside itself rather than written through.
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Whether the two files need a new copy: they differ, or only one can be read.
bool copy_differs(const fs::path& running, const fs::path& copy) {
    auto mine = pv::read_whole_file(running, kMaxEngineProgramBytes);
    auto theirs = pv::read_whole_file(copy, kMaxEngineProgramBytes);
    // When neither file reads, no new copy is judged needed; when exactly one reads, a copy is
    // made.
    if (!mine.ok() && !theirs.ok()) return false;
    if (mine.ok() && theirs.ok()) return *mine != *theirs;
    return true;
}

}  // namespace

fs::path bin_dir() { return platform::support_dir() / "bin"; }

fs::path engine_copy_path() { return engine_copy_path(bin_dir()); }

fs::path engine_copy_path(const fs::path& bin) { return bin / kCopyName; }

// On Linux, /proc/self/exe links to the running program file.
pv::Result<fs::path> running_engine_path() { return canonical_running("/proc/self/exe"); }

pv::Result<fs::path> install_engine_copy() {
    fs::path running = PV_TRY(running_engine_path());
    return install_engine_copy(running, bin_dir());
}

pv::Result<fs::path> install_engine_copy(const fs::path& running_in, const fs::path& bin) {
    PV_TRY(pv::ensure_private_dir(bin));
    fs::path running = PV_TRY(canonical_running(running_in));

    const fs::path staging = bin / kStagingName;
    const fs::path copy = engine_copy_path(bin);
    std::error_code ec;
    // A staging file left by an interrupted install is removed first, because copy_file with
    // default options fails when the target exists.
    fs::remove(staging, ec);
    fs::copy_file(running, staging, ec);
    if (ec) return from_code("copying " + quoted(running) + " to " + quoted(staging), ec);
    // The flush comes before the rename, so a crash cannot leave an empty program under the copy's
    // name.
    PV_TRY(flush_file(staging));

    // Sweeping before moving the current copy aside lets the newly retired copy, which may still
    // be running, survive until the next install.
    delete_retired(bin);
    if (exists_no_follow(copy)) {
        // The old copy is renamed, not deleted, so processes running it keep their file; the
        // random suffix keeps clear of earlier retired copies that could not be deleted.
        const fs::path retired = bin / (std::string(kRetiredPrefix) + pv::random_uuid_hex());
        fs::rename(copy, retired, ec);
        if (ec) return from_code("moving " + quoted(copy) + " aside", ec);
    }
    // If this rename fails after the old copy moved aside, the copy's name stays empty until a
    // later install.
    fs::rename(staging, copy, ec);
    if (ec) return from_code("renaming " + quoted(staging) + " to " + quoted(copy), ec);
    return copy;
}

pv::Result<fs::path> stable_engine_path() {
    fs::path running = PV_TRY(running_engine_path());
    return stable_engine_path(running, bin_dir());
}

pv::Result<fs::path> stable_engine_path(const fs::path& running_in, const fs::path& bin) {
    fs::path running = PV_TRY(canonical_running(running_in));
    const fs::path copy = engine_copy_path(bin);
    std::error_code ec;
    // When the running engine is the copy, nothing is read; an error from equivalent counts as not
    // the same file.
    if (fs::equivalent(running, copy, ec) && !ec) return copy;
    if (!exists_no_follow(copy)) return install_engine_copy(running, bin);
    if (!copy_differs(running, copy)) return copy;
    return install_engine_copy(running, bin);
}

void refresh_engine_copy() {
    auto running = running_engine_path();
    if (!running.ok()) return;
    refresh_engine_copy(*running, bin_dir());
}

void refresh_engine_copy(const fs::path& running_in, const fs::path& bin) {
    const fs::path copy = engine_copy_path(bin);
    // Only an existing copy is refreshed, so no copy appears before an install has made one.
    if (!exists_no_follow(copy)) return;
    auto running = canonical_running(running_in);
    if (!running.ok()) return;
    std::error_code ec;
    if (fs::equivalent(*running, copy, ec) && !ec) return;
    if (!copy_differs(*running, copy)) return;
    (void)install_engine_copy(*running, bin);
}

}  // namespace hooks
