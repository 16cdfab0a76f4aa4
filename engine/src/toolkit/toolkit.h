// toolkit.md: a short inventory of what is already installed on this computer
// (the machine, command-line tools by purpose, local AI models, desktop
// programs), kept in the support folder and given to the agents the engine
// starts. Its last section, "## Your notes", belongs to the user and is kept
// byte for byte by every rebuild.
//
// Threads: rebuilds take no lock; two at once both write whole files and the
// later rename wins, and a reader sees the old or the new file whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace toolkit {

// Where a rebuild looks; the real one reads this computer.
struct Sources {
    std::filesystem::path home;                    // the user's home folder
    std::filesystem::path support;                 // the folder that holds toolkit.md
    std::vector<std::filesystem::path> app_roots;  // folders of the desktop's application entries, in order
    std::function<std::optional<std::filesystem::path>(std::string_view)> find;  // the program search
    std::string machine;       // "<processor>, <n> GB memory, <system>"
    std::uint64_t now_ms = 0;  // the time of the rebuild, ms since the epoch
};

// The sources of this computer, read now.
Sources real_sources();

// The machine text of this computer.
std::string machine_text();

// The notes below the "## Your notes" line of an old file's text; empty when
// there is no such line.
std::string kept_notes(std::string_view old_text);

// The whole text of toolkit.md for the given notes.
std::string build_text(const Sources& sources, const std::string& notes);

// Rebuilds toolkit.md and gives its path. Fails only when the support folder
// cannot be made, the file cannot be written, or an existing file cannot be
// read (its notes would be lost).
pv::Result<std::filesystem::path> refresh();
pv::Result<std::filesystem::path> refresh(const Sources& sources);

// Rebuilds toolkit.md when it is missing or a day old; errors are dropped.
void ensure();

// The text of toolkit.md when it holds more than white space.
std::optional<std::string> read();

// The program name of a desktop application entry (a ".desktop" file): its
// Name, else its file name without the extension; none for other files and
// for names holding "uninstall" in any case.
std::optional<std::string> start_menu_entry(const std::filesystem::path& path);

}  // namespace toolkit
