// Writing a set of settings files together, each with a backup of what it
// held before: all backups are made before any file is written, and when a
// write fails the files written before it get their old bytes back. Backups
// are never deleted by the engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "hooks/report_lines.h"

namespace hooks {

// A settings file (settings.json, config.toml) larger than this is not read.
constexpr std::uint64_t kMaxSettingsFileBytes = 64 * 1024 * 1024;

// One file to write and its new text.
struct FileEdit {
    std::filesystem::path path;  // the file to replace
    std::string text;            // its new bytes
};

// The backup name of `file` for the clock reading `now_ms`, try `attempt`:
// "<name>.pyrvane-backup-<now_ms>", then "-1" ... "-999" appended for
// attempts 1 to 999.
std::string backup_name(const std::string& file_name, std::uint64_t now_ms, int attempt);

// Backs up, writes and, on a failed write, restores the files in list order.
// A listed path that is a symbolic link stands for the file at the end of its
// links: that file is read, backed up beside itself and replaced in its own
// folder, and the link is kept.
//
// 1. Every file's current bytes are read. A file that does not exist (or is
//    a folder) counts as absent; one that exists but cannot be read ends the
//    operation with "backing up {}" over the system error, before anything
//    is written: what cannot be restored is never replaced.
// 2. Each file that can be read gets a backup beside it, created new (never
//    over another file), holding its bytes, with its permissions; each prints
//    "backed up {} → {}". Errors: "no file name", "couldn't pick a backup
//    name for {}" (every name up to "-999" taken), "backing up {}" (a failed
//    create or write; a half-written backup is deleted again). Backups made
//    stay.
// 3. Each file's folder is created when missing ("creating {}" over the
//    system error) and the new text written with the atomic write.
// 4. When a write fails, every file written before it is restored (an absent
//    one deleted, the others given their old bytes with the atomic write); a
//    restore that fails prints "couldn't restore {}: {} (its backup is next
//    to it)" on the error lines and the restore goes on. The write's error is
//    returned.
pv::Status backup_file(const std::vector<FileEdit>& files, const ReportLines& lines);
pv::Status backup_file(const std::vector<FileEdit>& files, const ReportLines& lines,
                       const std::function<std::uint64_t()>& now_ms);

}  // namespace hooks
