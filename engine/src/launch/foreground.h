// The proof, before anything is typed, that the process seen in the scan is
// still the agent and that the agent is in front of its terminal. Every
// refusal names the agent as "@<handle>" and means nothing was typed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"
#include "model/agent.h"
#include "model/pty_records.h"
#include "platform/process_info.h"

namespace launch {

// "@" and the agent's handle, as every sentence shows the agent.
std::string at_handle(const model::Agent& agent);

// Same start, same program, same terminal.
pv::Status check_agent_process(const model::Agent& agent, const platform::ProcessInfo& process);

// The process check, then: the session is alive, its program's terminal is
// the agent's, and its program is the agent or one of the agent's ancestors.
pv::Status check_pty_session(const model::Agent& agent, const platform::ProcessInfo& process,
                             const model::Info& session, std::span<const std::uint32_t> ancestors);

// The process check, then the terminal's foreground group must be the
// process's own group (routes other than pty and console).
pv::Status check_group(const model::Agent& agent, const platform::ProcessInfo& process);

// The first step of typing and of pressing a key: reads the process afresh
// and, for a pty route, asks the session for its facts.
pv::Status check_foreground(const model::Agent& agent);

}  // namespace launch
