// The text inputs the screens edit directly: the New Session form, the reply
// drafts, and the Ask and Point & Ask question texts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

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
};

// One reply being written.
struct Draft {
    std::string text;
    std::uint64_t revision = 0;  // raised with each change, from Drafts::next_revision

    bool operator==(const Draft&) const = default;
};

// The reply drafts, one per recipient.
struct Drafts {
    std::optional<std::string> recipient;  // the agent whose reply the composer edits
    std::map<std::string, Draft> drafts;   // agent id -> its draft
    std::uint64_t next_revision = 0;       // the revision the next change gets

    bool operator==(const Drafts&) const = default;
};

struct Inputs {
    NewSessionForm new_session;
    Drafts drafts;
    std::string assistant;  // the Ask question being typed
    std::string point_ask;  // the Point & Ask question being typed

    bool operator==(const Inputs&) const = default;
};

}  // namespace model
