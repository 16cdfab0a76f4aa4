// The `hooks` commands: put the engine's hook command into Claude Code's
// settings and the engine as Codex's notify program, report whether they are
// in place, and take them out again. Each is a short-lived process of its
// own; install and uninstall hold hooks.lock for their whole run, so that
// several of them (the desktop's workers, a user's own command) run one after
// another. Report lines go to standard output as they happen; the one
// restore warning goes to standard error.
#pragma once

#include "common/result.h"
#include "hooks/report_lines.h"
#include "platform/exclusive_file_lock.h"

namespace hooks {

// Prints one line of compact JSON, {"claude":B,"claudeOutdated":B,"codex":B}:
// `claude` when all six events carry an engine entry, `claudeOutdated` when
// some but not all do, `codex` when notify is an array with a text that
// contains "pyrvane-engine". A file that is missing or does not parse counts
// as not installed. Takes no lock and changes nothing.
void print_status(const ReportLines& lines = standard_lines());

// Installs a fresh engine copy, replaces every engine entry in Claude Code's
// settings by one new group per event, saves a foreign notify program to
// codex-notify-previous.json and sets notify to the engine copy; both files
// are written with backups. Errors: "{settings} is not valid JSON", "{settings}
// is not a JSON object", "{config} is not valid TOML", "settings.hooks is not
// an object", "hook list is not an array", those of the lock, the engine copy
// and backup_file. Nothing is written when a file does not parse.
pv::Status install(const ReportLines& lines = standard_lines());

// Removes the engine entries from Claude Code's settings and gives Codex its
// previous notify program back (or removes notify), with backups of the files
// that change. A file that cannot be read is skipped. Errors: "{settings} is
// not valid JSON", "{config} is not valid TOML", those of the lock and
// backup_file.
pv::Status uninstall(const ReportLines& lines = standard_lines());

// Takes the lock on hooks.lock in the support folder (created when missing),
// waiting as long as another process holds it. Errors: the system's, from
// creating the folder or opening the file; "couldn't lock Pyrvane's hook
// settings" when the lock itself fails.
pv::Result<platform::ExclusiveFileLock> lock_settings();

}  // namespace hooks
