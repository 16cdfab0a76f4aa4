// One agent hook event as the `hook` subcommand stores it: one file per agent
// session in the `events` folder of the support folder, a compact object with
// all 13 keys (an absent value as null). Session discovery and the `hook`
// subcommand read the files back; a file that does not read counts as no
// event, silently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fields.h"
#include "common/json/writer.h"
#include "common/result.h"
#include "model/choices.h"
#include "model/enums.h"

namespace model {

struct HookEvent {
    std::string source;                          // whose hook: "claude" or "codex" (not checked on reading)
    AgentState state = AgentState::Unknown;      // the session state the event implies
    std::optional<std::string> session_id;       // "sessionId": the agent's own session id
    std::optional<std::string> cwd;              // the agent's working folder
    std::optional<std::string> message;          // the agent's last message
    std::optional<std::string> question;         // the open question
    std::optional<QuestionKind> question_kind;   // "questionKind"
    std::optional<std::string> question_detail;  // "questionDetail"
    std::optional<std::string> prompt_id;        // "promptId": checked before an answer is typed
    std::optional<Choices> choices;              // options offered with the question
    std::optional<std::string> transcript_path;  // "transcriptPath": the agent's transcript file
    std::vector<std::uint32_t> ancestors;        // pids of the hook process's parent chain; may be empty
    std::uint64_t at = 0;                        // when stored, ms since the epoch

    static const pv::json::Table<HookEvent>& json_table();

    // Reads the whole content of one event file: one object (or the array of
    // the 13 values in key order) and nothing after it but white space. The
    // error is a short reason for diagnosis only.
    static pv::Result<HookEvent> read(std::string_view bytes);

    pv::json::Ordered serialize() const;  // the 13 keys in record order
    std::string to_line() const;          // compact text, as the event file holds it
    bool operator==(const HookEvent&) const = default;
};

}  // namespace model
