#include "hooks/backups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "common/whole_file.h"
#include "common/write_all.h"
#include "platform/support.h"

namespace hooks {

namespace fs = std::filesystem;

namespace {

constexpr int kLastBackupAttempt = 999;
constexpr int kMostLinksFollowed = 40;  // as the kernel allows

// The file a settings path stands for: the path itself, or, when it is a
// symbolic link (a dotfile manager keeps the real file elsewhere), the file
// at the end of its links. A link whose target is missing stands for that
// target, which the write then creates. Error: "too many levels of symbolic
// links" as the system says it, for a loop.
pv::Result<fs::path> linked_file(const fs::path& path) {
    fs::path at = path;
    for (int hop = 0; hop < kMostLinksFollowed; ++hop) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(at, ec);
        if (ec || st.type() != fs::file_type::symlink) return at;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) return pv::Error::from_errno("backing up " + path.string(), ec.value());
        // The folders on the way are resolved as the system resolves them
        // (a ".." after a linked folder leads out of its target).
        const fs::path joined = next.is_absolute() ? next : at.parent_path() / next;
        at = fs::weakly_canonical(joined, ec);
        if (ec) at = joined;
    }
    return pv::Error::from_errno("backing up " + path.string(), ELOOP);
}

// What a listed file held before: its bytes, or nothing when it was absent.
using Before = std::optional<std::string>;

pv::Result<Before> read_before(const fs::path& path) {
    auto bytes = pv::read_whole_file(path, kMaxSettingsFileBytes);
    if (bytes.ok()) return Before(std::move(*bytes));
    const int err = bytes.error().sys_errno;
    if (err == ENOENT || err == ENOTDIR || err == EISDIR) return Before();
    return std::move(bytes).error().context("backing up " + path.string());
}

// Makes the backup of one file and gives its path.
pv::Result<fs::path> make_backup(const fs::path& file, const std::string& bytes, std::uint64_t now_ms) {
    const fs::path name = file.filename();
    if (name.empty() || name == "." || name == "..") return pv::Error("no file name");
    const auto failed = [&](int err) { return pv::Error::from_errno("backing up " + file.string(), err); };
    for (int attempt = 0; attempt <= kLastBackupAttempt; ++attempt) {
        const fs::path backup = file.parent_path() / backup_name(name.string(), now_ms, attempt);
        int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            const int err = errno;
            if (err == EEXIST) continue;
            return failed(err);
        }
        int err = pv::write_all(fd, bytes);
        struct stat st {};
        if (err == 0 && ::stat(file.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
        if (err == 0 && ::fsync(fd) != 0) err = errno;
        ::close(fd);
        if (err != 0) {
            ::unlink(backup.c_str());
            return failed(err);
        }
        return backup;
    }
    return pv::Error("couldn't pick a backup name for " + file.string());
}

// mkdir -p; folders it makes are private to the user.
pv::Status make_folders(const fs::path& dir) {
    if (dir.empty()) return pv::ok();
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return pv::ok();
    const fs::path parent = dir.parent_path();
    if (parent != dir) PV_TRY(make_folders(parent));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        const int err = errno;
        return pv::Error::from_errno("creating " + dir.string(), err);
    }
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return pv::Error::from_errno("creating " + dir.string(), ENOTDIR);
    return pv::ok();
}

void restore(const FileEdit& edit, const Before& before, const ReportLines& lines) {
    pv::Status put_back = pv::ok();
    if (before) {
        put_back = platform::write_file_atomic(edit.path, *before);
    } else if (::unlink(edit.path.c_str()) != 0 && errno != ENOENT) {
        const int err = errno;
        put_back = pv::Error::from_errno("deleting " + edit.path.string(), err);
    }
    if (!put_back.ok())
        lines.err("couldn't restore " + edit.path.string() + ": " + put_back.error().full_text() +
                  " (its backup is next to it)");
}

}  // namespace

std::string backup_name(const std::string& file_name, std::uint64_t now_ms, int attempt) {
    std::string name = file_name + ".pyrvane-backup-" + std::to_string(now_ms);
    if (attempt > 0) name += "-" + std::to_string(attempt);
    return name;
}

pv::Status backup_file(const std::vector<FileEdit>& files, const ReportLines& lines) {
    return backup_file(files, lines, platform::unix_millis);
}

pv::Status backup_file(const std::vector<FileEdit>& listed, const ReportLines& lines,
                       const std::function<std::uint64_t()>& now_ms) {
    // A link stays a link: the file it points to is backed up and replaced in
    // its own folder.
    std::vector<FileEdit> files;
    for (const FileEdit& edit : listed) files.push_back({PV_TRY(linked_file(edit.path)), edit.text});

    std::vector<Before> before;
    for (const FileEdit& edit : files) before.push_back(PV_TRY(read_before(edit.path)));

    for (const FileEdit& edit : files) {
        auto bytes = pv::read_whole_file(edit.path, kMaxSettingsFileBytes);
        if (!bytes.ok()) continue;
        const fs::path backup = PV_TRY(make_backup(edit.path, *bytes, now_ms()));
        lines.out("backed up " + edit.path.string() + " \u2192 " + backup.string());
    }

    for (std::size_t k = 0; k < files.size(); ++k) {
        pv::Status written = make_folders(files[k].path.parent_path());
        if (written.ok()) written = platform::write_file_atomic(files[k].path, files[k].text);
        if (written.ok()) continue;
        for (std::size_t r = 0; r < k; ++r) restore(files[r], before[r], lines);
        return written;
    }
    return pv::ok();
}

}  // namespace hooks
