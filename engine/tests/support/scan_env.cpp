/*
 * Writes a transcript under the fake profile's .claude/projects folder, in the subfolder that
 * procs::claude_project_name derives from cwd, named after the session id.
 */
#include "support/scan_env.h"

#include "procs/claude_projects.h"

namespace testing_support {

std::filesystem::path ScanEnv::claude_transcript(const std::string& cwd, const std::string& session_id,
                                                 const std::string& text) const {
    return profile_.write(".claude/projects/" + procs::claude_project_name(cwd) + "/" + session_id + ".jsonl",
                          text);
}

}  // namespace testing_support
