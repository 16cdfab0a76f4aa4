// Ask Pyrvane's records: saved conversations and their turns (the array of
// ask-pyrvane.json), the Point & Ask turn, the task an answer asked for, the
// fix offered beside a failed answer, and why an ask failed.
//
// Every key is optional when reading; a saved conversation that holds one
// bad value anywhere is dropped whole by Conversation::collect_valid. The
// written form has every key of a record in table order, absent values as
// null.
//
// Threads: the records belong to the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/writer.h"
#include "model/app_context.h"
#include "model/ask/task_link.h"
#include "model/enums.h"
#include "model/read_rules.h"

namespace model {

// One question to Ask Pyrvane with its answer and what it started.
struct AssistantTurn : Readable<AssistantTurn> {
    std::uint64_t id = 0;                     // the turn's number; results find their turn by it
    std::string question;                     // what the user asked; empty turns are not archived
    std::string answer;                       // the answer as streamed, then any error text
    bool failed = false;                      // the ask ended with an error
    std::optional<std::string> note;          // a note the service sent with the answer
    std::optional<std::string> started;       // "Started {agent} in {folder}" or "Sent to @{agent}"
    std::optional<TaskLink> task;             // the task started or the prompt sent
    std::optional<std::string> task_problem;  // why no task could be started
    std::optional<Fix> fix;                   // repair offered with a failed answer
    std::optional<std::string> via;           // the user's own AI provider, when it answered
    std::vector<std::string> images;          // paths of the images attached to the question

    static const pv::json::Table<AssistantTurn>& json_table();
    pv::json::Ordered to_json() const;
    bool operator==(const AssistantTurn&) const = default;

    // Copies of the turns whose question is not empty, in order (what an
    // archive keeps).
    static std::vector<AssistantTurn> clone_asked(std::span<const AssistantTurn> turns);
};

// One saved conversation.
struct Conversation : Readable<Conversation> {
    std::string id;                    // random UUID, hyphenated
    std::string title;                 // title_from_text of the first kept question
    std::string updated;               // last archived, format_rfc3339_utc; never parsed here
    std::vector<AssistantTurn> turns;  // in the order they were asked

    static const pv::json::Table<Conversation>& json_table();
    pv::json::Ordered to_json() const;

    // The elements of the saved file's array that read, in file order; the
    // others are dropped without a trace (the caller compares the counts).
    // A value that is not an array gives none.
    static std::vector<Conversation> collect_valid(const Value& list);
};

// The saved file's text: a compact array of the conversations' written form.
std::string conversations_text(std::span<const Conversation> conversations);

// One question of the Point & Ask panel (never saved to a file).
struct AskTurn : Readable<AskTurn> {
    std::string question;             // what the user asked
    std::string answer;               // the answer as streamed, then any error text
    bool failed = false;              // the ask ended with an error
    std::optional<std::string> note;  // a note the service sent with the answer
    std::optional<Fix> fix;           // repair offered with a failed answer
    std::optional<std::string> via;   // the user's own AI provider, when it answered

    static const pv::json::Table<AskTurn>& json_table();
};

// A task an Ask answer asked for, held until the task launch takes it.
struct PendingTask : Readable<PendingTask> {
    std::uint64_t id = 0;                   // from the application's task counter
    std::uint64_t turn = 0;                 // id of the AssistantTurn whose task the launch fills in
    std::string prompt;                     // the prompt for the agent
    std::string kind;                       // the agent kind to start
    std::string folder;                     // the project folder
    std::optional<std::string> screenshot;  // path of a screenshot to hand over
    std::optional<AppContext> context;      // the application in front when the task was asked for
    std::vector<std::string> images;        // paths of images to hand over

    static const pv::json::Table<PendingTask>& json_table();
};

// Why one ask failed. The text is what the user reads; it is never stored:
// apply_ask_failure() turns it into the turn's answer, failed flag and fix.
struct AskError {
    enum class Kind : std::uint8_t {
        NotSignedIn,       // HTTP 401
        RateLimited,       // HTTP 429; carries the service's message
        Failed,            // not sent, another status, an error event, a broken stream
        Unavailable,       // HTTP 404 or 405
        BadRequest,        // HTTP 400; carries the service's message
        Cancelled,         // the receiver stopped the stream
        KeyRejected,       // the user's own provider refused the key
        ModelUnavailable,  // the user's own provider could not use the model
        ProviderFailed,    // the user's own provider failed or refused the question
    };
    Kind kind = Kind::Failed;
    std::string text;  // the carried text; unused by NotSignedIn, Unavailable and Cancelled

    // The display text: "Sign in to Vesmark to ask.", "Vesmark's AI isn't
    // available right now.", "Cancelled." or the carried text.
    std::string display() const;
};

// The fix that goes with a failure: editKey, openSettings, useVesmark for the
// three failures of the user's own provider; none otherwise.
std::optional<Fix> fix_for_ask_failure(const AskError& error);

// A fix as the JSON string of its wire name.
pv::json::Sorted fix_to_value(Fix fix);

// Writes a failed ask into its turn (an AssistantTurn or an AskTurn): a
// blank line after any answer text, the fix (but no "useVesmark" when some
// answer had already come), the error's text, and the failed flag.
template <class Turn>
void apply_ask_failure(Turn& turn, const AskError& error) {
    bool had_answer = !turn.answer.empty();
    if (had_answer) turn.answer += "\n\n";
    auto fix = fix_for_ask_failure(error);
    turn.fix = (fix == Fix::UseVesmark && had_answer) ? std::nullopt : fix;
    turn.answer += error.display();
    turn.failed = true;
}

// A conversation's title from a text: its first non-empty line (lines end
// at CR or LF), or the whole text when it has none; more than 60 characters
// become the first 59 and "…".
std::string title_from_text(std::string_view text);

}  // namespace model
