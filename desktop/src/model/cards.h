// The tasks the engine launched for the user (launches), their step lists and
// the cards their agents raised, as the engine's `cards` event carries them
// under "launches", newest launch first and each launch's cards oldest first.
// The desktop never edits these records: each event replaces the whole list,
// and the user's answer to a card goes back as a CardAnswer.
//
// Card kinds, states, hand-off reasons, outcomes and launch statuses stay
// plain texts: reading never checks them, so a word the desktop does not know
// never fails a record. Times are milliseconds since the Unix epoch.
//
// Threads: the launch list belongs to the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/writer.h"
#include "model/read_rules.h"

namespace model {

// One entry of a launch's step list.
struct Step : Readable<Step> {
    std::string id;     // chosen by the agent
    std::string title;  // the step's title
    bool done = false;  // the agent marked the step done

    static const pv::json::Table<Step>& json_table();
};

// One file or folder a result card names.
struct CardFile : Readable<CardFile> {
    std::string path;     // full path
    std::string name;     // the name shown, the last part of the path
    bool folder = false;  // the path names a folder

    static const pv::json::Table<CardFile>& json_table();

    // Text rules: the word null gives none, anything else a list of files.
    static Result<std::optional<std::vector<CardFile>>> deserialize_option_vec(std::string_view text);
};

// The user's answer to a card: an option picked (choice alone), the user's own
// words (text alone), or a hand-off done or not done (done, with text when the
// user typed a note). In array form all three elements are needed.
struct CardAnswer : Readable<CardAnswer> {
    std::optional<std::string> choice;  // the option picked
    std::optional<std::string> text;    // the user's words, or the note added to a hand-off
    std::optional<bool> done;           // hand-off: true when done, false when the user can't do it now

    static const pv::json::Table<CardAnswer>& json_table();

    // The "answer" of a card.answer request: an object with choice, text and
    // done, each only when set (never null). Keys in byte order, like every
    // object the desktop sends.
    pv::json::Sorted to_value() const;
};

// One card an agent raised.
struct Card : Readable<Card> {
    std::string id;                       // the card's id
    std::string kind;                     // ask, handOff, routine or result, as sent
    std::string state;                    // waiting, shown, answered, ... as sent
    std::int64_t revision = 0;            // raised by the engine on each change; an answer names it
    double created_at = 0;                // ms since the Unix epoch
    std::optional<double> resolved_at;    // ms; when answered, cancelled, expired or stopped
    std::optional<CardAnswer> answer;     // the answer the engine holds
    std::optional<std::string> question;  // ask: the question
    std::optional<std::string> details;   // ask: detail under the question
    std::optional<std::vector<std::string>> options;  // ask: the options offered, in order
    std::optional<std::string> reason;                // handOff: signIn, verification, payment, ... as sent
    std::optional<std::string> step;                  // handOff: what the user must do
    std::optional<std::string> why;                   // handOff: the agent's explanation
    std::optional<std::vector<std::string>> instructions;  // handOff: how to do the step
    std::optional<std::string> url;                        // handOff: a link for the step
    bool guide = false;                                    // a hand-off the Show me guide raised
    std::optional<Value> routine;                          // routine: the suggested draft, unread
    std::optional<std::string> summary;                    // result: what was done
    std::optional<std::string> outcome;                    // result: done, partial or failed, as sent
    std::optional<std::vector<CardFile>> files;            // result: files and folders the agent names

    static const pv::json::Table<Card>& json_table();

    // The card waits for the user: its state is exactly "waiting".
    bool waiting() const { return state == "waiting"; }
};

// One launched task. The engine also sends a `revision` per launch; the
// desktop skips it.
struct CardLaunch : Readable<CardLaunch> {
    std::string id;                       // the launch's id
    std::string kind;                     // agent kind word of the launched session
    std::string cwd;                      // the folder the session works in
    std::string title;                    // the task's title
    std::optional<std::string> agent_id;  // the watched agent session running it, once matched
    bool tools = false;                   // the agent has used its task tools
    double created_at = 0;                // ms since the Unix epoch, when the launch was admitted
    std::optional<double> ended_at;       // ms; none while the launch is open
    std::optional<std::string> status;    // the status line the agent set last
    std::vector<Step> steps;              // the agent's step list
    std::vector<Card> cards;              // oldest first

    static const pv::json::Table<CardLaunch>& json_table();
};

// The launches of a `cards` event (its "launches" member; missing counts as
// null). When the list does not read, the result is empty, as though no task
// ran, and one debug line names the launch (and card) at fault and the fault.
std::vector<CardLaunch> launches_from_event(const Value& cards_event);

// The agentId of every launch that holds a card in state "waiting"; a launch
// without agentId adds nothing. The inbox counts these agents as new.
TextSet waiting_card_agents(std::span<const CardLaunch> launches);

}  // namespace model
