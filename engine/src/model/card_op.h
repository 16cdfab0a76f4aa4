// One card-pipe line: what a launched agent's task-tool server (`cards-mcp`)
// asks of the serving engine. The line is one JSON object holding the launch's
// id, its key and the members of one card operation side by side:
//
//   {"launch":"<uuid>","key":"<64 hex>","op":"wait","card":"<uuid>","operationId":"<uuid>"}
//
// The reader only reads: whether the launch and key match, and what the
// operation does to the cards store, is the cards subsystem's business, and
// so are lengths, counts, trimming and empty texts.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "common/result.h"
#include "model/card_op_words.h"

namespace model {

// One step of a launch's plan.
struct StepIn {
    std::string id;     // short id that stays the same while the plan changes
    std::string title;  // the step, in a few words

    bool operator==(const StepIn&) const = default;

    static const pv::json::Table<StepIn>& json_table();
};

// A card operation, tagged by its member "op". Each variant reads its own
// members; members of other names are ignored, whatever their values.
struct Op {
    // The task-tool server announces itself for its launch. Ignores every member.
    struct Hello {
        bool operator==(const Hello&) const = default;
        static const pv::json::Table<Hello>& json_table();
    };
    // Offers a Show me guide for a step that the person then does themselves.
    struct Guide {
        std::string operation_id;  // "operationId": the tool call's id, which becomes the card's id
        std::string question;      // what the agent wants shown on this computer
        bool operator==(const Guide&) const = default;
        static const pv::json::Table<Guide>& json_table();
    };
    // Proposes a routine for the person to review and schedule.
    struct SuggestRoutine {
        std::string operation_id;  // "operationId"
        std::string name;          // a short routine name
        std::string prompt;        // the complete task each run gives its agent
        bool operator==(const SuggestRoutine&) const = default;
        static const pv::json::Table<SuggestRoutine>& json_table();
    };
    // A question only the person can decide.
    struct Ask {
        std::string operation_id;            // "operationId"
        std::string question;                // one or two plain sentences
        std::optional<std::string> details;  // what the person needs to know to decide; null reads as absent
        std::vector<std::string> options;    // short choices; empty when missing (null is refused)
        bool operator==(const Ask&) const = default;
        static const pv::json::Table<Ask>& json_table();
    };
    // A step only the person can do.
    struct HandOff {
        std::string operation_id;                     // "operationId"
        HandOffReason reason = HandOffReason::Other;  // why the step falls to the person
        std::string step;                             // what the person needs to do, in a few words
        std::optional<std::string> why;               // why it is needed, in one sentence
        std::vector<std::string> instructions;        // a few short steps; empty when missing
        std::optional<std::string> url;               // the page where the person does the step
        bool operator==(const HandOff&) const = default;
        static const pv::json::Table<HandOff>& json_table();
    };
    // Asks for a card's state and, once there is one, the person's answer.
    struct Wait {
        std::string card;  // the card's id, as the creating operation's reply gave it
        bool operator==(const Wait&) const = default;
        static const pv::json::Table<Wait>& json_table();
    };
    // The agent has received the card's answer.
    struct Ack {
        std::string card;  // the card's id
        bool operator==(const Ack&) const = default;
        static const pv::json::Table<Ack>& json_table();
    };
    // The agent gives the card up.
    struct Cancel {
        std::string card;  // the card's id
        bool operator==(const Cancel&) const = default;
        static const pv::json::Table<Cancel>& json_table();
    };
    // What the agent is doing now; the empty text clears it.
    struct Status {
        std::string text;  // a few words for the person to see
        bool operator==(const Status&) const = default;
        static const pv::json::Table<Status>& json_table();
    };
    // The launch's plan, replacing the stored one.
    struct Steps {
        std::vector<StepIn> steps;  // in the order given; may be empty
        bool operator==(const Steps&) const = default;
        static const pv::json::Table<Steps>& json_table();
    };
    // One step of the stored plan is done.
    struct StepDone {
        std::string id;  // the step's id, compared byte for byte
        bool operator==(const StepDone&) const = default;
        static const pv::json::Table<StepDone>& json_table();
    };
    // What the agent did or found when it finished.
    struct Result {
        std::string operation_id;               // "operationId"
        std::string summary;                    // a few plain sentences
        RunOutcome outcome = RunOutcome::Done;  // how the task ended
        std::vector<std::string> files;         // full paths of files or folders to show; empty when missing
        bool operator==(const Result&) const = default;
        static const pv::json::Table<Result>& json_table();
    };

    // In the order of the operation words below.
    using Variant = std::variant<Hello, Guide, SuggestRoutine, Ask, HandOff, Wait, Ack, Cancel, Status, Steps,
                                 StepDone, Result>;

    Variant v;  // the operation

    bool operator==(const Op&) const = default;

    // The operation's word, as "op" gives it.
    std::string_view word() const;

    // Reads the operation from the line's members other than "launch" and
    // "key", in the order they stand. "op" must be given once, as one of the
    // operation words (letter case included); the other members go to the
    // variant.
    static pv::Result<Op> from_members(std::span<const pv::json::Member> members);
};

// The operation words, in the order of Op::Variant.
inline constexpr std::array<std::string_view, 12> kOpWords = {
    "hello", "guide",  "suggestRoutine", "ask",   "handOff",  "wait",
    "ack",   "cancel", "status",         "steps", "stepDone", "result",
};
static_assert(kOpWords.size() == std::variant_size_v<Op::Variant>);

// One card-pipe line.
struct CardsPipeRequest {
    std::string launch;  // the sending launch's id (a UUID as the engine issues them; any text reads)
    std::string key;  // the launch's key (64 lower-case hex digits as the engine makes them; any text reads)
    Op op;            // the operation, from every other member of the line

    bool operator==(const CardsPipeRequest&) const = default;

    // Reads the whole text of one line, as received with its line feed. Blanks,
    // tabs, carriage returns and line feeds may stand around the object. The
    // first fault rejects the line with one error that names it: the missing
    // or repeated member, the kind of value found and the type expected, or the
    // unknown operation word. A missing "launch" is reported before a missing
    // "key", and both before anything about the operation. Strings of the line
    // are never shown in an error, save an unknown operation word that is a
    // short plain word.
    static pv::Result<CardsPipeRequest> from_line(std::string_view line);
};

}  // namespace model
