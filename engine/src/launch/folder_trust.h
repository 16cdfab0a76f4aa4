// Marks a task folder as trusted in Claude Code's ~/.claude.json, as Claude
// Code itself does once the user accepts its trust question, so that an
// unattended launch does not stop at that question. Best effort: trouble is
// written to standard error and the launch goes on.
//
// Threads: launch threads. Claude Code may rewrite the file at any time, so
// the file is read just before the edit and replaced whole by a rename.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace launch {

// Marks `folder` trusted in the settings file at `settings`; a missing or
// unreadable file is left alone. Failures: "reading ~/.claude.json" (with the
// parse error as cause), "~/.claude.json isn't an object", "~/.claude.json's
// projects isn't an object", "a project entry isn't an object", or the write's
// own error.
pv::Status mark_folder_trusted_in(const std::filesystem::path& settings, const std::string& folder);

// mark_folder_trusted_in for ~/.claude.json; a failure becomes the line
// "pyrvane-engine: couldn't mark <folder> trusted for Claude Code: <error>"
// on standard error.
void mark_folder_trusted(const std::string& folder);

}  // namespace launch
