// The text inputs the screens edit directly: the New Session form, the reply
// drafts, and the Ask and Point & Ask question texts.
//
// Saved view models hold them under the keys of each table (Inputs:
// drafts, assistant, point_ask, new_session; the form's and the drafts'
// keys are their member names). Every key has a default but those of a
// Draft: a draft without `text` or `revision`, or an array of fewer than two
// elements, fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/read_rules.h"

namespace model {

// What the user entered on the New Session form (keys in this order).
struct NewSessionForm {
    std::string prompt;                 // what the agent should do; may be empty
    std::optional<std::string> kind;    // the chosen agent kind; none: the first installed one
    std::optional<std::string> model;   // the chosen model; none: the agent's own default
    std::optional<std::string> folder;  // the folder the user picked
    bool task = false;                  // start it as a task for the offered app
    bool screenshot = false;            // include a screenshot with the first message
    bool open_in_terminal = false;      // open it in a terminal window, not inside the product

    bool operator==(const NewSessionForm&) const = default;
    static const pv::json::Table<NewSessionForm>& json_table();
};

// One reply being written.
struct Draft {
    std::string text;
    std::uint64_t revision = 0;  // raised with each change, from Drafts::next_revision

    bool operator==(const Draft&) const = default;
    static const pv::json::Table<Draft>& json_table();
};

// The reply drafts, one per recipient.
struct Drafts {
    std::optional<std::string> recipient;  // the agent whose reply the composer edits
    std::map<std::string, Draft> drafts;   // agent id -> its draft
    std::uint64_t next_revision = 0;       // the revision the next change gets

    // The recipient's draft text (the empty key's without a recipient), or
    // the empty text when it has none.
    std::string_view text() const;
    // Stores an edited text under key: nothing when it is the draft's text
    // already; an empty text removes the draft; any other text replaces it
    // with the next revision.
    void set(const std::string& key, std::string text);

    bool operator==(const Drafts&) const = default;
    static const pv::json::Table<Drafts>& json_table();
};

struct Inputs {
    NewSessionForm new_session;
    Drafts drafts;
    std::string assistant;  // the Ask question being typed
    std::string point_ask;  // the Point & Ask question being typed

    bool operator==(const Inputs&) const = default;
    static const pv::json::Table<Inputs>& json_table();
};

}  // namespace model
