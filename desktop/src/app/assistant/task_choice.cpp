/*
 * Decides which agent kind and which project folder an Ask task starts with. The agent choice
 * reads only the engine's installed report, the harness status and the task agent preference. It
 * tries, in order: an installed kind that was asked for, the preference, a usable signed-in kind,
 * a fixed order of kinds, any installed kind that was set up, and finally the first installed
 * kind. The folder choice either checks an absolute path against the home folder, the suggestions
 * and the agents' working folders, all with links resolved, or matches a name against the last
 * components of those folders. The helpers here do list membership and path comparison.
 */
#include "app/assistant/task_choice.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "common/utf8.h"
#include "model/models.h"

namespace assistant {

namespace {

namespace fs = std::filesystem;

// The harness kind can be chosen even when it is not in the installed list, as long as
// harness_allowed holds.
constexpr std::string_view kHarness = "vesmark";

bool has(const std::vector<std::string>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// This is false until the report arrives, so any test built on it fails while nothing was
// reported.
bool installed(const AgentChoiceInput& in, std::string_view kind) {
    return in.report.installed && has(*in.report.installed, kind);
}

// True when at least one installed kind is missing from never_set_up; false with no report or with
// an empty list.
bool some_agent_set_up(const AgentChoiceInput& in) {
    if (!in.report.installed) return false;
    return std::any_of(in.report.installed->begin(), in.report.installed->end(),
                       [&](const std::string& kind) { return !has(in.report.never_set_up, kind); });
}

// A ready harness is always allowed. Otherwise neither fixed kind may be ready, and a Failed
// harness is refused while some installed agent is set up. For example, Failed with every
// installed kind never set up, and neither fixed kind ready, gives true. The same with one set-up
// kind installed gives false. An unreported status follows the no-ready rule only.
bool harness_allowed(const AgentChoiceInput& in) {
    if (in.harness == model::HarnessState::Ready) return true;
    const bool failed_while_set_up = in.harness == model::HarnessState::Failed && some_agent_set_up(in);
    return no_ready_claude_or_codex(in) && !failed_while_set_up;
}

// The last component of a path text, without trailing separators; empty for
// a root or a path that ends in "..".
std::string last_component(std::string_view text) {
    // Each path element is visited and the last one that is neither empty nor root is kept, so a
    // trailing separator's empty element is skipped. For example, "/home/me/proj/" gives "proj"
    // and "/" gives nothing.
    const fs::path path(text);
    std::string last;
    for (const auto& part : path) {
        const std::string piece = part.string();
        if (piece.empty() || part == path.root_path() || part == path.root_directory() || piece == "/")
            continue;
        last = piece;
    }
    if (last == ".." || last == ".") return {};
    return last;
}

// The folder with its links resolved, or none when it cannot be.
std::optional<fs::path> resolved(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    return real;
}

// Compares element by element, so "/home/me" matches "/home/me/src" but not "/home/meat". An empty
// base element, which comes from a trailing separator, is not compared.
bool at_or_under(const fs::path& folder, const fs::path& base) {
    auto f = folder.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++f) {
        if (b->empty()) continue;  // a trailing separator
        if (f == folder.end() || *f != *b) return false;
    }
    return true;
}

// `real` is already resolved, and home and each candidate are resolved the same way before
// comparing. Home accepts anything at or under it. Suggestions and agent folders accept only the
// exact folder. A candidate that cannot be resolved, such as a missing folder, never matches.
bool known_folder(const fs::path& real, const std::string& home, std::span<const std::string> suggestions,
                  std::span<const model::Agent> agents) {
    if (!home.empty()) {
        if (auto h = resolved(home); h && at_or_under(real, *h)) return true;
    }
    auto same = [&](const std::string& other) {
        auto r = resolved(other);
        return r && *r == real;
    };
    if (std::any_of(suggestions.begin(), suggestions.end(), same)) return true;
    return std::any_of(agents.begin(), agents.end(),
                       [&](const model::Agent& a) { return a.cwd && !a.cwd->empty() && same(*a.cwd); });
}

}  // namespace

bool no_ready_claude_or_codex(const AgentChoiceInput& in) {
    if (!in.report.installed) return false;
    for (std::string_view kind : {"claude", "codex"})
        if (installed(in, kind) && !has(in.report.never_set_up, kind)) return false;
    return true;
}

// A kind that is installed and set up is usable. The harness kind is also usable without being
// installed, if harness_allowed holds and it is not flagged as never set up.
bool task_agent_usable(const AgentChoiceInput& in, std::string_view kind) {
    if (installed(in, kind) && !has(in.report.never_set_up, kind)) return true;
    return kind == kHarness && harness_allowed(in) && !has(in.report.never_set_up, kind);
}

// A requested kind only needs to be installed, even when never set up. If every installed kind was
// never set up and nothing else is usable, the first installed kind is returned, so its launch
// needs a sign-in.
std::optional<std::string> choose_agent_kind(const AgentChoiceInput& in, std::string_view asked) {
    if (!asked.empty() && installed(in, asked)) return std::string(asked);
    if (!in.task_agent.empty() &&
        (installed(in, in.task_agent) || (in.task_agent == kHarness && harness_allowed(in))))
        return std::string(in.task_agent);
    for (const std::string& kind : in.report.signed_in)
        if (task_agent_usable(in, kind)) return kind;
    for (std::string_view kind : {"vesmark", "claude", "codex"})
        if (task_agent_usable(in, kind)) return std::string(kind);
    if (!in.report.installed || in.report.installed->empty()) return std::nullopt;
    for (const std::string& kind : *in.report.installed)
        if (!has(in.report.never_set_up, kind)) return kind;
    return in.report.installed->front();
}

FolderChoice choose_folder(std::string_view asked, const std::string& home,
                           std::span<const std::string> suggestions, std::span<const model::Agent> agents) {
    // An absolute request is checked on disk but returned as the caller wrote it, not in its
    // resolved form.
    if (!asked.empty() && fs::path(asked).is_absolute()) {
        std::error_code ec;
        if (!fs::is_directory(fs::path(asked), ec)) return {{}, std::string(kFolderMissing)};
        auto real = resolved(fs::path(asked));
        if (!real || !known_folder(*real, home, suggestions, agents))
            return {{}, std::string(kFolderUnknown)};
        return {std::string(asked), std::nullopt};
    }
    // An empty request gives home without any check on disk.
    if (asked.empty()) return {home, std::nullopt};

    // The candidates are the suggestions first, then the agent folders with the newest state
    // first; stable_sort keeps the agents' order among equal times. An exact last-component match
    // anywhere beats any substring match, so "api" picks ".../api" even when ".../api-tools" comes
    // earlier.
    const std::string name = model::unicode_lower(asked);
    std::vector<std::string> candidates(suggestions.begin(), suggestions.end());
    std::vector<const model::Agent*> by_time;
    for (const model::Agent& a : agents)
        if (a.cwd && !a.cwd->empty()) by_time.push_back(&a);
    std::stable_sort(by_time.begin(), by_time.end(), [](const model::Agent* a, const model::Agent* b) {
        return model::state_since_order(*a) > model::state_since_order(*b);
    });
    for (const model::Agent* a : by_time) candidates.push_back(*a->cwd);

    for (const std::string& c : candidates)
        if (model::unicode_lower(last_component(c)) == name) return {c, std::nullopt};
    for (const std::string& c : candidates)
        if (model::unicode_lower(last_component(c)).find(name) != std::string::npos) return {c, std::nullopt};
    return {home, std::nullopt};
}

// A root such as "/" has no last component, so the whole text is used.
std::string folder_label(std::string_view folder) {
    std::string last = last_component(folder);
    return last.empty() ? std::string(folder) : last;
}

// Only the thread's first turn uses its own trimmed question. Later turns, and a question that is
// all white space, fall back to the answer's prompt.
std::string task_prompt(std::string_view question, std::string_view prompt, bool later_turn) {
    const std::string_view trimmed = pv::trim_white_space(question);
    if (!later_turn && !trimmed.empty()) return std::string(trimmed);
    return std::string(prompt);
}

}  // namespace assistant
