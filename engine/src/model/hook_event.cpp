/*
 * Reads and writes one hook event record. Reading goes through read_text with the field table: the
 * fields not marked optional (source, state, ancestors, at) must be present. Writing builds all 13
 * keys by hand in table order, with each unset optional as null, and to_line compacts that object
 * into the event file's text. The key names are listed twice, in the table and in serialize, so
 * both lists must change together.
 */
#include "model/hook_event.h"

#include "model/record_rules.h"

namespace model {

using pv::json::field;
using pv::json::Need;
using pv::json::Ordered;

// Built once on first call and kept for the process; these key strings must match those serialize
// writes, or a stored file would not read back.
const pv::json::Table<HookEvent>& HookEvent::json_table() {
    static const pv::json::Table<HookEvent> t{
        "struct HookEvent",
        {
            field<&HookEvent::source>("source"),
            field<&HookEvent::state>("state"),
            field<&HookEvent::session_id>("sessionId", Need::optional),
            field<&HookEvent::cwd>("cwd", Need::optional),
            field<&HookEvent::message>("message", Need::optional),
            field<&HookEvent::question>("question", Need::optional),
            field<&HookEvent::question_kind>("questionKind", Need::optional),
            field<&HookEvent::question_detail>("questionDetail", Need::optional),
            field<&HookEvent::prompt_id>("promptId", Need::optional),
            field<&HookEvent::choices>("choices", Need::optional),
            field<&HookEvent::transcript_path>("transcriptPath", Need::optional),
            field<&HookEvent::ancestors>("ancestors"),
            field<&HookEvent::at>("at"),
        }};
    return t;
}

pv::Result<HookEvent> HookEvent::read(std::string_view bytes) { return read_text<HookEvent>(bytes); }

namespace {

// Keeps every key present in the output: an unset optional becomes JSON null instead of being left
// out.
Ordered text_or_null(const std::optional<std::string>& s) { return s ? Ordered(*s) : Ordered(nullptr); }

}  // namespace

Ordered HookEvent::serialize() const {
    Ordered j = Ordered::object();
    j["source"] = source;
    j["state"] = std::string(word(state));
    j["sessionId"] = text_or_null(session_id);
    j["cwd"] = text_or_null(cwd);
    j["message"] = text_or_null(message);
    j["question"] = text_or_null(question);
    j["questionKind"] = question_kind ? Ordered(std::string(word(*question_kind))) : Ordered(nullptr);
    j["questionDetail"] = text_or_null(question_detail);
    j["promptId"] = text_or_null(prompt_id);
    j["choices"] = choices ? choices->serialize() : Ordered(nullptr);
    j["transcriptPath"] = text_or_null(transcript_path);
    j["ancestors"] = ancestors;
    j["at"] = at;
    return j;
}

std::string HookEvent::to_line() const { return pv::json::compact(serialize()); }

}  // namespace model
