/*
 * Produces the model choices offered for each agent kind: fixed lists for two kinds, lists parsed
 * from an agent program's own output for others, and an HTTP account catalogue for one kind.
 * fetch_catalogue is the entry point; every kind except the catalogue kind goes through
 * cached_models. That cache keeps one list per kind for kCacheLife and runs the program under a
 * per-kind mutex, so concurrent callers share one run. set_cache_hooks replaces the clock and the
 * list maker and empties the cache. Each id that comes from parsed output passes valid_model_id
 * before it is kept.
 */
#include "models/model_list.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "common/json/reader.h"
#include "common/utf8.h"
#include "harness/access_token.h"
#include "model/kind_names.h"
#include "models/catalogue_http.h"
#include "models/sort_by_priority.h"
#include "platform/program_finder.h"
#include "run/run_helper.h"

namespace models {

using model::AgentKind;
using Clock = std::chrono::steady_clock;

namespace {

// The time limit given to run_helper for each agent program run.
constexpr std::chrono::seconds kCliLimit{20};
// Counted in bytes, not characters.
constexpr std::size_t kMaxIdBytes = 120;

constexpr const char* kCatalogueUnreachable =
    "Couldn't load your Vesmark account's models. Check your connection and sign-in, then retry.";

// Rows built here have no group.
std::vector<ModelOption> fixed(std::initializer_list<std::pair<const char*, const char*>> rows) {
    std::vector<ModelOption> out;
    for (const auto& [id, label] : rows) out.push_back({id, label, std::nullopt});
    return out;
}

// Splits on '\n' and drops one trailing '\r' per line; "a\r\nb\n" gives {"a","b"}, with no empty
// last line, while "a\n\nb" keeps the empty middle line.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string line(text.substr(pos, nl - pos));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        pos = nl + 1;
    }
    return out;
}

// Splits on whitespace with no quoting, so "debug models" becomes the two arguments
// {"debug","models"}.
std::vector<std::string> words_of(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// ASCII whitespace only, unlike model::trim_white_space.
std::string_view trim_start(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    return b == std::string_view::npos ? std::string_view() : s.substr(b);
}

std::string_view trim(std::string_view s) {
    s = trim_start(s);
    const auto e = s.find_last_not_of(" \t\r\n\f\v");
    return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}

// One cached list per kind. `compute` is held while the kind's program runs,
// so concurrent requests for one kind wait for a single run.
struct CacheEntry {
    std::mutex compute;                       // serialises the runs for this kind
    // Empty until the first fill, so the first call for a kind always runs the maker.
    std::optional<Clock::time_point> filled;  // when the list was stored; guarded by compute
    std::vector<ModelOption> list;            // the stored list; guarded by compute
};

// Held only to find the entry and copy the hooks, never during a program run.
std::mutex g_cache_mu;  // guards the map and the hooks
// Allocated and never deleted, so the map is never destroyed during static destruction.
std::map<AgentKind, std::shared_ptr<CacheEntry>>& cache() {
    static auto* c = new std::map<AgentKind, std::shared_ptr<CacheEntry>>();
    return *c;
}
std::function<Clock::time_point()>& now_hook() {
    static auto* h = new std::function<Clock::time_point()>();
    return *h;
}
std::function<std::vector<ModelOption>(AgentKind)>& make_hook() {
    static auto* h = new std::function<std::vector<ModelOption>(AgentKind)>();
    return *h;
}

// Copies the entry pointer and both hooks under g_cache_mu, then releases that lock before waiting
// on the entry's own mutex. A slow run for one kind therefore blocks neither other kinds nor
// set_cache_hooks. The shared_ptr keeps the entry alive if the map is cleared in the meantime.
std::vector<ModelOption> cached_models(AgentKind kind) {
    std::shared_ptr<CacheEntry> entry;
    std::function<Clock::time_point()> now;
    std::function<std::vector<ModelOption>(AgentKind)> make;
    {
        std::lock_guard lock(g_cache_mu);
        auto& slot = cache()[kind];
        if (!slot) slot = std::make_shared<CacheEntry>();
        entry = slot;
        now = now_hook() ? now_hook() : [] { return Clock::now(); };
        make = make_hook() ? make_hook() : kind_models;
    }
    std::lock_guard lock(entry->compute);
    // An empty list from a failed program run is cached too and served until it expires; exactly
    // kCacheLife after the fill the strict comparison fails and the maker runs again.
    if (entry->filled && now() - *entry->filled < kCacheLife) return entry->list;
    entry->list = make(kind);
    // Stamped after the maker returns, so the list's life counts from the end of the run.
    entry->filled = now();
    return entry->list;
}

}  // namespace

pv::json::Ordered ModelOption::to_value() const {
    pv::json::Ordered out = pv::json::Ordered::object();
    out["id"] = id;
    out["label"] = label;
    // A missing group is written as JSON null rather than left out.
    out["group"] = group ? pv::json::Ordered(*group) : pv::json::Ordered(nullptr);
    return out;
}

// Six kinds return false; every other kind, including any kind added later, returns true.
bool choosable(AgentKind kind) {
    switch (kind) {
        case AgentKind::Goose:
        case AgentKind::Amp:
        case AgentKind::Kimi:
        case AgentKind::Droid:
        case AgentKind::Crush:
        case AgentKind::Auggie: return false;
        default: return true;
    }
}

// Allows 1 to 120 bytes of ASCII letters, digits and "._:/[]~@+-", with no leading '-'. For
// example, "prov/model-4.1" passes, while "-x" and "a b" fail.
bool valid_model_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxIdBytes || id.front() == '-') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("._:/[]~@+-").find(c) != std::string_view::npos;
    });
}

// Returns nullopt when the program is not found or run_helper gives no result; otherwise stdout is
// decoded as UTF-8, replacing invalid bytes.
std::optional<std::string> run_agent_cli(AgentKind kind, std::string_view args) {
    auto program = platform::find_program(model::kind_program(kind));
    if (!program) return std::nullopt;
    run::Command c;
    c.program = program->string();
    c.args = words_of(args);
    auto ran = run::run_helper(c, kCliLimit);
    if (!ran) return std::nullopt;
    return pv::utf8_lossy(std::move(ran->stdout));
}

// Ignores any text before the first '{'. It keeps entries whose visibility is "list" and whose
// slug is a string, and stable-sorts them by priority_key so ties keep their listed order. Invalid
// slugs are dropped after the sort, and the label falls back to the slug.
std::vector<ModelOption> parse_codex_models(std::string_view output) {
    std::vector<ModelOption> out;
    const auto brace = output.find('{');
    if (brace == std::string_view::npos) return out;
    auto root = pv::json::parse(output.substr(brace));
    if (!root || !root->is_object()) return out;
    const pv::json::Value* list = root->find("models");
    if (list == nullptr || !list->is_array()) return out;
    std::vector<const pv::json::Value*> kept;
    for (const pv::json::Value& m : list->items()) {
        if (!m.is_object()) continue;
        const pv::json::Value* vis = m.find("visibility");
        const pv::json::Value* slug = m.find("slug");
        if (vis && vis->is_string() && vis->as_string() == "list" && slug && slug->is_string())
            kept.push_back(&m);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto* a, const auto* b) { return priority_key(*a) < priority_key(*b); });
    for (const pv::json::Value* m : kept) {
        // Cannot be null here: kept holds only entries with a string slug.
        const std::string& slug = m->find("slug")->as_string();
        const pv::json::Value* name = m->find("display_name");
        if (!valid_model_id(slug)) continue;
        out.push_back({slug, name && name->is_string() ? name->as_string() : slug, std::nullopt});
    }
    return out;
}

// Each trimmed line containing a '/' is split at the first slash. "p/m" gives id "p/m", label "m"
// and group "p"; "a/b/c" gives label "b/c". Lines with inner spaces fail valid_model_id.
std::vector<ModelOption> parse_provider_lines(std::string_view output) {
    std::vector<ModelOption> out;
    for (const std::string& raw : lines_of(output)) {
        const std::string_view line = trim(raw);
        const auto slash = line.find('/');
        if (slash == std::string_view::npos || !valid_model_id(line)) continue;
        out.push_back(
            {std::string(line), std::string(line.substr(slash + 1)), std::string(line.substr(0, slash))});
    }
    return out;
}

// Skips lines until one starts with "provider". That header line is then dropped by the cols[0]
// check. "p m 128k" gives id "p/m", label "m" and group "p"; rows with fewer than three columns
// are skipped.
std::vector<ModelOption> parse_provider_table(std::string_view output) {
    std::vector<ModelOption> out;
    bool started = false;
    for (const std::string& line : lines_of(output)) {
        if (!started) {
            if (!trim_start(line).starts_with("provider")) continue;
            started = true;
        }
        const auto cols = words_of(line);
        if (cols.size() < 3 || cols[0] == "provider") continue;
        ModelOption o{cols[0] + "/" + cols[1], cols[1], cols[0]};
        if (valid_model_id(o.id)) out.push_back(std::move(o));
    }
    return out;
}

// Only lines starting "* " or "- " after leading whitespace count; their first word becomes both
// the id and the label.
std::vector<ModelOption> parse_bullet_lines(std::string_view output) {
    std::vector<ModelOption> out;
    for (const std::string& raw : lines_of(output)) {
        const std::string_view line = trim_start(raw);
        if (!line.starts_with("* ") && !line.starts_with("- ")) continue;
        const auto words = words_of(line.substr(2));
        if (words.empty() || !valid_model_id(words[0])) continue;
        out.push_back({words[0], words[0], std::nullopt});
    }
    return out;
}

// The two fixed-list kinds start no process. The program-backed kinds return an empty list on any
// run failure, and every other kind returns an empty list.
std::vector<ModelOption> kind_models(AgentKind kind) {
    auto from_cli = [kind](std::string_view args, auto parse) {
        auto text = run_agent_cli(kind, args);
        return text ? parse(*text) : std::vector<ModelOption>();
    };
    switch (kind) {
        case AgentKind::Claude:
            return fixed({{"fable", "Fable"}, {"opus", "Opus"}, {"sonnet", "Sonnet"}, {"haiku", "Haiku"}});
        case AgentKind::Gemini:
            return fixed(
                {{"auto", "Auto"}, {"pro", "Pro"}, {"flash", "Flash"}, {"flash-lite", "Flash Lite"}});
        case AgentKind::Codex: return from_cli("debug models", parse_codex_models);
        case AgentKind::Opencode: return from_cli("models", parse_provider_lines);
        case AgentKind::Pi:
        case AgentKind::Vesmark: return from_cli("--list-models", parse_provider_table);
        case AgentKind::Grok: return from_cli("models", parse_bullet_lines);
        default: return {};
    }
}

// One entry without a string id, or with an unusable id, fails the whole list. The prefix is added
// before validation, so the check applies to the full option id. Duplicate ids after the first are
// skipped, and an empty result is an error.
pv::Result<std::vector<ModelOption>> account_catalogue(const std::string& base_url,
                                                       const std::string& token) {
    auto body = get_catalogue_body(base_url, token);
    if (!body) return pv::Error(body.error().message);
    auto root = pv::json::parse(*body);
    if (!root) return pv::Error("Vesmark returned an unreadable model catalogue. Retry.");
    const pv::json::Value* data = root->is_object() ? root->find("data") : nullptr;
    if (data == nullptr || !data->is_array())
        return pv::Error("Vesmark returned an invalid model catalogue. Retry.");
    std::vector<ModelOption> out;
    std::set<std::string> seen;
    for (const pv::json::Value& m : data->items()) {
        const pv::json::Value* id = m.is_object() ? m.find("id") : nullptr;
        if (id == nullptr || !id->is_string())
            return pv::Error("Vesmark returned a model without an id. Retry.");
        const std::string option = "vesmark/" + id->as_string();
        if (!valid_model_id(option))
            return pv::Error("Vesmark returned a model id Pyrvane cannot launch. Retry.");
        if (!seen.insert(option).second) continue;
        out.push_back({option, id->as_string(), "Vesmark account"});
    }
    if (out.empty()) return pv::Error("Your Vesmark account returned no models. Retry.");
    return out;
}

// Only the catalogue kind bypasses the cache. PV_TRY returns a token error unchanged; with no
// token it falls back to the program's own list. An unset or empty base-URL variable fails with
// the unreachable sentence.
pv::Result<std::vector<ModelOption>> fetch_catalogue(AgentKind kind) {
    if (kind != AgentKind::Vesmark) return cached_models(kind);
    auto token = PV_TRY(harness::fresh_access_token());
    if (!token) return kind_models(kind);
    const char* base = std::getenv("PYRVANE_AI_URL");
    if (base == nullptr || *base == '\0') return pv::Error(kCatalogueUnreachable);
    return account_catalogue(base, *token);
}

// Passing empty functions restores the default clock and maker, since cached_models checks each
// hook for emptiness. Clearing the map forces a fresh run for every kind, while callers already
// holding an entry finish with it.
void set_cache_hooks(std::function<Clock::time_point()> now,
                     std::function<std::vector<ModelOption>(AgentKind)> make) {
    std::lock_guard lock(g_cache_mu);
    now_hook() = std::move(now);
    make_hook() = std::move(make);
    cache().clear();
}

}  // namespace models
