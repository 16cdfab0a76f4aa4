// The models that can be chosen for one agent kind, as the engine's `models`
// event gives them (the event object itself is read, so its `type`,
// `requestId` and `kind` keys are skipped). The New Session form and the
// routine editor keep one list per kind for their model picker.
//
// Threads: the lists belong to the UI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/read_rules.h"

namespace model {

struct ModelOption : Readable<ModelOption> {
    std::string id;                    // the model's id; choosing the option chooses it
    std::string label;                 // the name the picker shows
    std::optional<std::string> group;  // a second name shown after the label

    static const pv::json::Table<ModelOption>& json_table();

    // The model picker's search: an empty query matches every option;
    // otherwise the query (which the picker lower-cases already) must occur
    // in the id or the label, each lower-cased by Unicode rules. The group is
    // never searched.
    bool matches_query(std::string_view query) const;
};

struct ModelList : Readable<ModelList> {
    bool choosable = false;            // the agent kind takes a model choice at all
    std::vector<ModelOption> models;   // the choices, in the engine's order
    std::optional<std::string> error;  // why no list was made, as a sentence for the user

    static const pv::json::Table<ModelList>& json_table();
};

// Lower-cases UTF-8 text by Unicode's full case mapping (root locale, so a
// final capital sigma becomes ς). Bytes that are not valid UTF-8 are kept
// as they are.
std::string unicode_lower(std::string_view text);

}  // namespace model
