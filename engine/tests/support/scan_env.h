// Everything a scan reads from the file system, made up for one test: the
// profile of FakeProfile (agents' live files, transcripts, rollouts, the
// desktop apps' stores) and a local folder of its own (LOCALAPPDATA: the
// engine's hook events and pty sessions). Old values come back at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/profile.h"
#include "support/temp_dir.h"

namespace testing_support {

class ScanEnv {
public:
    ScanEnv() {
        if (const char* old = std::getenv("LOCALAPPDATA")) old_local_ = old;
        ::setenv("LOCALAPPDATA", local_.path().c_str(), 1);
    }
    ~ScanEnv() {
        if (old_local_)
            ::setenv("LOCALAPPDATA", old_local_->c_str(), 1);
        else
            ::unsetenv("LOCALAPPDATA");
    }
    ScanEnv(const ScanEnv&) = delete;
    ScanEnv& operator=(const ScanEnv&) = delete;

    const FakeProfile& profile() const { return profile_; }
    std::filesystem::path home() const { return profile_.home(); }
    // The engine's support folder and its hook events folder.
    std::filesystem::path support() const { return local_.path() / "Vesmark Pyrvane"; }
    std::filesystem::path events() const { return support() / "events"; }
    // A folder for the agents to run in, made below the test's folder.
    std::filesystem::path folder(const std::string& name) const {
        const std::filesystem::path p = work_.path() / name;
        std::filesystem::create_directories(p);
        return std::filesystem::canonical(p);
    }
    // Writes a Claude Code transcript of the project of `cwd`.
    std::filesystem::path claude_transcript(const std::string& cwd, const std::string& session_id,
                                            const std::string& text) const;

private:
    FakeProfile profile_;
    TempDir local_;
    TempDir work_;
    std::optional<std::string> old_local_;
};

}  // namespace testing_support
