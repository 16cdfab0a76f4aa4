/*
 * Decides which state an agent process shows: matching_hook_event picks the process's newest hook
 * event, merge_status weighs that event's status against the transcript's, and apply_live_status
 * then lets Claude Code's live file move the merged state between working and not working.
 * merge_status builds a new value, while apply_live_status edits its argument in place.
 */
#include "procs/state_merge.h"

#include <algorithm>
#include <limits>

namespace procs {

using model::AgentState;

const model::HookEvent* matching_hook_event(const std::vector<model::HookEvent>& events,
                                            model::AgentKind kind, std::uint32_t pid) {
    const model::HookEvent* best = nullptr;
    for (const model::HookEvent& e : events) {
        if (e.source != model::word(kind)) continue;
        if (std::find(e.ancestors.begin(), e.ancestors.end(), pid) == e.ancestors.end()) continue;
        if (best == nullptr || e.at >= best->at) best = &e;
    }
    return best;
}

MergedStatus merge_status(const std::optional<model::SessionStatus>& transcript,
                          const std::optional<model::SessionStatus>& hook) {
    if (!transcript && !hook) return {};
    if (!hook) return {*transcript, model::StateSource::Transcript};
    if (!transcript) return {*hook, model::StateSource::Hook};

    const model::SessionStatus& t = *transcript;
    const std::uint64_t hook_since = hook->since.value_or(0);
    // Adds the grace without wrapping, so a hook since near the maximum caps the limit at the
    // maximum. A hook since of 10,000 gives 11,500, so a transcript since of 11,600 wins and
    // 11,500 does not; a hook without since counts as 0.
    const std::uint64_t limit = hook_since > std::numeric_limits<std::uint64_t>::max() - kHookGraceMs
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : hook_since + kHookGraceMs;
    // A transcript without since never wins against a hook.
    if (t.since && *t.since > limit) return {t, model::StateSource::Transcript};

    model::SessionStatus m = *hook;
    m.title = t.title;
    if (!m.session_id) m.session_id = t.session_id;
    if (!m.last_message && m.state == AgentState::Waiting) m.last_message = t.last_message;
    if (m.state == AgentState::NeedsInput && t.prompt_id && m.question_kind != t.question_kind) {
        m.question = t.question;
        m.question_kind = t.question_kind;
        m.question_detail = t.question_detail;
        m.prompt_id = t.prompt_id;
        m.choices = t.choices;
    }
    return {std::move(m), model::StateSource::Hook};
}

void apply_live_status(model::SessionStatus& m, model::StateSource source, const model::ClaudeLive& live) {
    if (m.state == AgentState::NeedsInput && (source == model::StateSource::Hook || m.prompt_id)) return;
    // Only a four-byte status can be "busy" or "idle"; any other status leaves the state as it is.
    if (!live.status || live.status->size() != 4) return;
    if (*live.status == "busy") {
        if (m.state == AgentState::Working) return;
        m.state = AgentState::Working;
        m.question.reset();
        m.question_kind.reset();
        if (live.status_updated_at) m.since = live.status_updated_at;
    } else if (*live.status == "idle") {
        if (m.state != AgentState::Working) return;
        m.state = m.last_message ? AgentState::Waiting : AgentState::Idle;
        if (live.status_updated_at) m.since = live.status_updated_at;
    }
}

}  // namespace procs
