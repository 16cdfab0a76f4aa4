/*
 * Decides whether a prompt id is still the agent's open prompt, first by the hook events for the
 * agent's pid and, only when they do not match, by reading the agent's transcript. The two
 * overloads differ only in whether the live hook events are passed in or looked up by pid.
 */
#include "computer/prompt_open.h"

#include "hooks/event_files.h"
#include "readers/claude_transcript.h"

namespace computer {

namespace {

bool transcript_shows(const model::Agent& agent, std::string_view prompt_id) {
    // Only ids with the transcript reader's prefix are checked against the transcript; any other
    // id that the hooks did not match fails here.
    if (prompt_id.substr(0, readers::kPromptPrefix.size()) != readers::kPromptPrefix) return false;
    if (!agent.transcript_path) return false;
    const model::SessionStatus status = readers::claude_transcript(*agent.transcript_path, 0);
    return status.prompt_id && *status.prompt_id == prompt_id;
}

}  // namespace

bool prompt_still_open(const std::vector<model::HookEvent>& live, const model::Agent& agent,
                       std::string_view prompt_id) {
    if (auto open = hooks::open_prompt_for_pid(live, agent.pid); open && *open == prompt_id) return true;
    return transcript_shows(agent, prompt_id);
}

bool prompt_still_open(const model::Agent& agent, std::string_view prompt_id) {
    if (auto open = hooks::open_prompt_for_pid(agent.pid); open && *open == prompt_id) return true;
    return transcript_shows(agent, prompt_id);
}

}  // namespace computer
