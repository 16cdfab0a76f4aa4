// The models a new session of each agent kind can run: fixed lists, lists
// read from the agents' own programs (kept ten minutes per kind), and the
// catalogue of the maker's AI service for the maker's harness while the user
// is signed in. Also the one check every model id passes before it reaches an
// agent's command line.
//
// Threads: any thread may ask; each kind's program runs at most once per
// cache interval, however many requests come at once.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/writer.h"
#include "common/result.h"
#include "model/enums.h"

namespace models {

// One choice in a model list.
struct ModelOption {
    std::string id;                    // what the launch passes as the model
    std::string label;                 // shown to the user
    std::optional<std::string> group;  // the heading it is grouped under; none for plain lists

    bool operator==(const ModelOption&) const = default;
    // {"id":...,"label":...,"group":... or null}
    pv::json::Ordered to_value() const;
};

// How long a list read from an agent program is kept.
constexpr std::chrono::seconds kCacheLife{600};

// Whether the kind's command line takes a chosen model.
bool choosable(model::AgentKind kind);

// The list for the desktop's `models` request: the catalogue for the maker's
// harness with a stored sign-in, else the kind's own list (cached for the
// agent programs' kinds). Errors are the user's sentences.
pv::Result<std::vector<ModelOption>> fetch_catalogue(model::AgentKind kind);

// The kind's own list; never fails (a failure gives an empty list).
std::vector<ModelOption> kind_models(model::AgentKind kind);

// The kind's program run with the arguments (split at white space), its
// output as UTF-8 text; none when it is not found or the run fails.
std::optional<std::string> run_agent_cli(model::AgentKind kind, std::string_view args);

// 1 to 120 bytes, not beginning with "-", only ASCII letters, digits and
// "._:/[]~@+-".
bool valid_model_id(std::string_view id);

// The readers of the agents' model listings.
std::vector<ModelOption> parse_codex_models(std::string_view output);
std::vector<ModelOption> parse_provider_lines(std::string_view output);
std::vector<ModelOption> parse_provider_table(std::string_view output);
std::vector<ModelOption> parse_bullet_lines(std::string_view output);

// The catalogue of the maker's AI service at `base_url` read with `token`.
pv::Result<std::vector<ModelOption>> account_catalogue(const std::string& base_url, const std::string& token);

// Lets tests drive the cache: the clock it reads and the list maker it calls
// (the real ones when none).
void set_cache_hooks(std::function<std::chrono::steady_clock::time_point()> now,
                     std::function<std::vector<ModelOption>(model::AgentKind)> make);

}  // namespace models
