/*
 * Reports which agent kinds are installed and, for some of them, whether they are signed in or
 * were never set up. installed_kinds_report looks up each kind's program. installed_report then
 * adds AgentKind::Vesmark when harness program paths exist, and keeps only installed kinds from
 * signed_in_kinds and never_set_up_kinds. The sign-in and setup tests read each agent's files
 * through read_json_file, with paths and variables taken from the given environment lookup.
 * InstalledReport turns the lists into JSON arrays of kind words.
 */
#include "launch/installed.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/json/reader.h"
#include "common/whole_file.h"
#include "harness/program_paths.h"
#include "launch/agent_command.h"
#include "model/kind_names.h"
#include "platform/program_finder.h"
#include "platform/support.h"

namespace launch {

using model::AgentKind;
namespace fs = std::filesystem;

namespace {

// The size limit of an agent's JSON configuration file.
constexpr std::uint64_t kMaxAgentConfigBytes = 64 * 1024 * 1024;

const char* real_env(const char* name) { return std::getenv(name); }

// Set: present and not empty (the environment holds bytes; a value that is
// not UTF-8 is not counted).
bool is_set(const pv::EnvLookup& env, const char* name) {
    // Missing, empty and non-UTF-8 values all count as unset.
    const char* v = env(name);
    if (v == nullptr || *v == '\0') return false;
    return pv::json::valid_utf8(v);
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

fs::path claude_settings_path(const pv::EnvLookup& env) {
    const char* dir = env("CLAUDE_CONFIG_DIR");
    // A non-empty CLAUDE_CONFIG_DIR moves the file into that folder; otherwise it is .claude.json
    // in the home folder.
    if (dir != nullptr && *dir != '\0') return fs::path(dir) / ".claude.json";
    return claude_json_path(env);
}

fs::path codex_auth_path(const pv::EnvLookup& env) {
    const char* dir = env("CODEX_HOME");
    if (dir != nullptr && *dir != '\0') return fs::path(dir) / "auth.json";
    return platform::home_dir(env) / ".codex" / "auth.json";
}

bool non_empty_string(const pv::json::Value* v) {
    return v != nullptr && v->is_string() && !v->as_string().empty();
}

// An "oauthAccount" record counts as a signed-in account when it is an object
// naming the account by a non-empty "accountUuid" or "emailAddress".
bool claude_signed_in(const pv::json::Value& root) {
    if (!root.is_object()) return false;
    const pv::json::Value* acct = root.find("oauthAccount");
    if (acct == nullptr || !acct->is_object()) return false;
    return non_empty_string(acct->find("accountUuid")) || non_empty_string(acct->find("emailAddress"));
}

bool codex_signed_in(const pv::json::Value& root) {
    if (!root.is_object()) return false;
    const pv::json::Value* mode = root.find("auth_mode");
    // Only the "chatgpt" auth mode counts, and then only with a non-empty refresh_token under
    // tokens.
    if (mode == nullptr || !mode->is_string() || mode->as_string() != "chatgpt") return false;
    const pv::json::Value* tokens = root.find("tokens");
    return tokens != nullptr && tokens->is_object() && non_empty_string(tokens->find("refresh_token"));
}

bool grok_signed_in(const pv::json::Value& root) {
    if (!root.is_object()) return false;
    // Any top-level member that is an object with a non-empty refresh_token is enough; member
    // names are not looked at.
    return std::any_of(root.members().begin(), root.members().end(), [](const auto& m) {
        return m.value.is_object() && non_empty_string(m.value.find("refresh_token"));
    });
}

bool claude_set_up(const pv::json::Value& root) {
    if (!root.is_object()) return false;
    const pv::json::Value* done = root.find("hasCompletedOnboarding");
    // Setup counts when onboarding is marked done, or else when either key is present at all,
    // whatever its value.
    if (done != nullptr && done->is_bool() && done->as_bool()) return true;
    return root.find("oauthAccount") != nullptr || root.find("primaryApiKey") != nullptr;
}

std::vector<AgentKind> keep_installed(const std::vector<AgentKind>& list,
                                      const std::vector<AgentKind>& kinds) {
    std::vector<AgentKind> out;
    // The result keeps list's order and drops kinds missing from kinds; duplicates in list stay.
    for (AgentKind k : list)
        if (std::find(kinds.begin(), kinds.end(), k) != kinds.end()) out.push_back(k);
    return out;
}

pv::json::Ordered words(const std::vector<AgentKind>& kinds) {
    pv::json::Ordered out = pv::json::Ordered::array();
    for (AgentKind k : kinds) out.push_back(std::string(model::word(k)));
    return out;
}

}  // namespace

pv::json::Ordered InstalledReport::to_value() const {
    pv::json::Ordered out = pv::json::Ordered::object();
    out["kinds"] = words(kinds);
    out["tmux"] = tmux;
    out["signedIn"] = words(signed_in);
    out["neverSetUp"] = words(never_set_up);
    return out;
}

std::string InstalledReport::serialize() const { return pv::json::compact(to_value()); }

std::vector<AgentKind> installed_kinds(const std::vector<AgentKind>& kinds) {
    std::vector<AgentKind> out;
    for (AgentKind k : kinds)
        if (platform::find_program(kind_program(k))) out.push_back(k);
    return out;
}

InstalledReport installed_kinds_report() {
    InstalledReport r;
    r.kinds = installed_kinds({model::kAllKinds.begin(), model::kAllKinds.end()});
    // Finding AgentKind::Codex among the installed kinds calls spawn_prewarm_once.
    if (std::find(r.kinds.begin(), r.kinds.end(), AgentKind::Codex) != r.kinds.end()) spawn_prewarm_once();
    return r;
}

InstalledReport installed_report() { return installed_report(real_env); }

InstalledReport installed_report(const pv::EnvLookup& env) {
    InstalledReport r = installed_kinds_report();
    // AgentKind::Vesmark is appended when program_paths yields a value, and only if it is not
    // already in the list.
    if (harness::program_paths(env) &&
        std::find(r.kinds.begin(), r.kinds.end(), AgentKind::Vesmark) == r.kinds.end())
        r.kinds.push_back(AgentKind::Vesmark);
    // Both lists keep only installed kinds, so leftover files of an agent that isn't installed
    // aren't reported.
    r.signed_in = keep_installed(signed_in_kinds(env), r.kinds);
    r.never_set_up = keep_installed(never_set_up_kinds(env), r.kinds);
    return r;
}

std::vector<AgentKind> signed_in_kinds(const pv::EnvLookup& env) {
    std::vector<AgentKind> out;
    if (auto v = read_json_file(claude_settings_path(env)); v && claude_signed_in(*v))
        out.push_back(AgentKind::Claude);
    if (auto v = read_json_file(codex_auth_path(env)); v && codex_signed_in(*v))
        out.push_back(AgentKind::Codex);
    const fs::path home = platform::home_dir(env);
    if (auto v = read_json_file(home / ".grok" / "auth.json"); v && grok_signed_in(*v))
        out.push_back(AgentKind::Grok);
    // For AgentKind::Gemini, only the presence of a regular credentials file is checked, not its
    // contents.
    if (is_regular(home / ".gemini" / "oauth_creds.json")) out.push_back(AgentKind::Gemini);
    return out;
}

std::vector<AgentKind> never_set_up_kinds(const pv::EnvLookup& env) {
    std::vector<AgentKind> out;
    const auto claude = read_json_file(claude_settings_path(env));
    // Setup counts through the settings file or any of three variables, e.g. ANTHROPIC_API_KEY
    // alone is enough with no file at all.
    const bool claude_ok = (claude && claude_set_up(*claude)) || is_set(env, "ANTHROPIC_API_KEY") ||
                           is_set(env, "CLAUDE_CODE_USE_BEDROCK") || is_set(env, "CLAUDE_CODE_USE_VERTEX");
    if (!claude_ok) out.push_back(AgentKind::Claude);
    const bool codex_ok =
        is_regular(codex_auth_path(env)) || is_set(env, "OPENAI_API_KEY") || is_set(env, "CODEX_API_KEY");
    if (!codex_ok) out.push_back(AgentKind::Codex);
    // Only AgentKind::Claude and AgentKind::Codex can appear in this list.
    return out;
}

fs::path claude_json_path() { return claude_json_path(real_env); }

fs::path claude_json_path(const pv::EnvLookup& env) { return platform::home_dir(env) / ".claude.json"; }

std::optional<pv::json::Value> read_json_file(const fs::path& path) {
    auto text = pv::read_whole_file(path, kMaxAgentConfigBytes);
    // A file that can't be read within the size limit, or that doesn't parse, gives nullopt with
    // no error.
    if (!text.ok()) return std::nullopt;
    auto v = pv::json::parse(*text);
    if (!v) return std::nullopt;
    return std::move(*v);
}

}  // namespace launch
