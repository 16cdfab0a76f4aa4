/*
 * Builds the texts and choices the App needs from agents, tasks and engine output: a
 * percent-encoded mailto link for a problem report, one diagnostic line per session or Ask task,
 * the claude and codex hook states read from JSON, the accepted images among picked files and the
 * reply recipient. Each function works only from its arguments; the one side effect is creating
 * the default task folder. summarize_texts feeds compose_problem_report, and
 * default_task_folder_path fixes the only folder default_task_folder will create.
 */
#include "app/report_helpers.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "app/app.h"
#include "common/json/reader.h"
#include "common/percent_encode.h"
#include "model/agents/kinds.h"
#include "model/enums.h"

namespace app {

namespace {

// Returned when paths were picked and none of them has an image extension.
constexpr const char* kOnlyImages = "Only PNG, JPEG, GIF and WebP images can be added.";

// Each byte goes through unsigned char because std::tolower is undefined for negative values other
// than EOF.
std::string lower_ascii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string summarize_texts(std::vector<std::string> texts) {
    if (texts.empty()) return "none";
    // Sorting puts equal texts next to each other so one scan can count the runs; {"b", "a", "b"}
    // gives "a ×1, b ×2".
    std::sort(texts.begin(), texts.end());
    std::string out;
    for (std::size_t i = 0; i < texts.size();) {
        std::size_t j = i;
        while (j < texts.size() && texts[j] == texts[i]) ++j;
        if (!out.empty()) out += ", ";
        out += texts[i] + " \u00D7" + std::to_string(j - i);
        i = j;
    }
    return out;
}

std::string compose_problem_report(std::span<const model::Agent> agents) {
    std::vector<std::string> kinds;
    std::vector<std::string> terminals;
    for (const model::Agent& agent : agents) {
        kinds.push_back(model::agent_display_name(agent.kind));
        // "?" for an unknown host and "none" without a route, so every agent adds exactly one
        // entry to each list.
        std::string host = agent.host ? agent.host->app : "?";
        std::string via = agent.route ? agent.route->via : "none";
        terminals.push_back(host + " via " + via);
    }
    std::string version(kVersion);
    std::string body = "What happened, and what did you expect?\n\n\n---\nVesmark Pyrvane " + version +
                       "\nLinux x86_64\nAgents: " + summarize_texts(std::move(kinds)) +
                       "\nTerminals: " + summarize_texts(std::move(terminals)) + "\n";
    std::string subject = "Vesmark Pyrvane " + version + ": a problem";
    // Subject and body are encoded separately, so the ? and & that join them stay literal.
    return "mailto:" + std::string(kSupportAddress) + "?subject=" + pv::percent_encode(subject, "-._~") +
           "&body=" + pv::percent_encode(body, "-._~");
}

std::vector<std::string> describe_sessions(std::span<const model::Agent> agents) {
    std::vector<std::string> lines;
    for (const model::Agent& agent : agents) {
        std::string line = "- " + agent.id + " " + std::string(model::variant_name(agent.state)) + " via " +
                           (agent.route ? agent.route->via : std::string("none"));
        // The pane and the session are appended only when present.
        if (agent.tmux) line += " pane " + agent.tmux->target;
        if (agent.route && agent.route->session) line += " session " + *agent.route->session;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> ask_task_lines(std::span<const model::TaskLink> tasks,
                                        std::span<const model::Agent> agents) {
    std::vector<std::string> lines;
    for (const model::TaskLink& task : tasks) {
        std::string line = "- " + task.kind;
        line += ", started " + task.started_at.value_or("?");
        line += ", session " + task.session.value_or("none");
        if (task.agent_id) line += ", agent " + *task.agent_id;
        if (task.seen_at) line += ", seen " + *task.seen_at;
        line += ", shows: " + task.status_text(agents);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::filesystem::path default_task_folder_path(const std::filesystem::path& home) {
    return home / "Documents" / "Pyrvane Tasks";
}

std::optional<std::string> default_task_folder(const std::filesystem::path& folder,
                                               const std::filesystem::path& home) {
    std::error_code ec;
    // An existing folder needs nothing; an error while checking counts as not existing.
    if (std::filesystem::exists(folder, ec)) return std::nullopt;
    // Any other missing folder is left for the caller to report.
    if (folder != default_task_folder_path(home)) return std::nullopt;
    // create_directories also makes the missing parents, such as Documents.
    std::filesystem::create_directories(folder, ec);
    if (ec) return "Couldn't create " + folder.string() + ": " + ec.message();
    return std::nullopt;
}

std::map<std::string, model::HookState> hooks_state_from_status(std::string_view text) {
    auto parsed = pv::json::parse(text);
    // root is null when the text fails to parse or its top level is not an object, so every flag
    // then reads false.
    const pv::json::Value* root = parsed.ok() && parsed.value().is_object() ? &parsed.value() : nullptr;
    auto flag = [&](std::string_view key) {
        if (root == nullptr) return false;
        const pv::json::Value* value = root->find_last(key);
        // Only a JSON true counts; a string "true" or a number reads as false.
        return value != nullptr && value->is_bool() && value->as_bool();
    };
    std::map<std::string, model::HookState> states;
    for (std::string_view kind : {std::string_view("claude"), std::string_view("codex")}) {
        model::HookState state = flag(kind) ? model::HookState::On : model::HookState::Off;
        // Outdated overrides on or off: {"claude": true, "claudeOutdated": true} gives claude
        // NeedsUpdate, and codex, absent, gives Off.
        if (flag(std::string(kind) + "Outdated")) state = model::HookState::NeedsUpdate;
        states[std::string(kind)] = state;
    }
    return states;
}

pv::Result<std::vector<std::filesystem::path>> check_picked_images(
    std::span<const std::filesystem::path> paths) {
    std::vector<std::filesystem::path> kept;
    for (const auto& path : paths) {
        // Only the lowercased extension is checked, so ".PNG" passes and a file without an
        // extension is dropped.
        std::string ext = lower_ascii(path.extension().string());
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".webp")
            kept.push_back(path);
    }
    // An empty pick is an empty list, not an error; ["a.txt", "b.PNG"] gives [b.PNG] and ["a.txt"]
    // fails.
    if (!paths.empty() && kept.empty()) return pv::Error(kOnlyImages);
    return kept;
}

std::optional<std::string> keep_or_pick_recipient(std::span<const model::Agent> agents,
                                                  const std::optional<std::string>& current) {
    const model::Agent* first = nullptr;
    for (const model::Agent& agent : agents) {
        // An agent whose live is unset counts as not live.
        if (!agent.live.value_or(false)) continue;
        if (first == nullptr) first = &agent;
        // The current recipient is returned as soon as it is found live; first keeps the first
        // live agent in list order.
        if (current && agent.id == *current) return agent.id;
    }
    // Without live agents the result is none, even when current was set.
    if (first == nullptr) return std::nullopt;
    return first->id;
}

}  // namespace app
