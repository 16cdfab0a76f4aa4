/*
 * Reads the tagged AgentAnswer from JSON and holds the field tables of the seven session requests.
 * The TypeRule entry point at the end picks read_object or read_array by the value's shape. Both
 * find the tag and turn it into a Kind through read_kind. Only for picks do they go on to read the
 * `picks` member through picks_table. The request tables map each struct member to its camelCase
 * key.
 */
#include "model/request_session.h"

#include <span>
#include <string>
#include <utility>

namespace model {

namespace {

using pv::Error;
using pv::Result;
using pv::Status;
using pv::json::field;
using pv::json::Member;
using pv::json::Need;
using pv::json::NumKind;
using pv::json::ReadOptions;
using pv::json::Table;
using pv::json::Value;

// The tag's key in the object form; the array form has no keys and takes its tag from its first
// element.
constexpr std::string_view kKindKey = "kind";

// The only member of the `picks` kind.
const Table<AgentAnswer>& picks_table() {
    // Function-local static: built once on first use, then shared by every read of a picks answer.
    static const Table<AgentAnswer> t{"struct variant Answer::Picks", {field<&AgentAnswer::picks>("picks")}};
    return t;
}

// The tag: a word, or the kind's number.
Result<AgentAnswer::Kind> read_kind(const Value& v, const ReadOptions& o) {
    // A string goes through variant_from_str, so "picks" gives Kind::Picks and any other spelling
    // is an unknown-variant error.
    if (v.is_string()) return AgentAnswer::variant_from_str(v.as_string());
    // Only a number whose kind is U64 is taken as an index; any other number falls through to the
    // type error below.
    if (v.is_number() && v.num_kind() == NumKind::U64) {
        // Indexes follow the word order, so 3 gives Picks and 4 or more is rejected with the
        // message below.
        if (v.as_u64() < kAgentAnswerWords.size()) return static_cast<AgentAnswer::Kind>(v.as_u64());
        return Error("invalid value: integer `" + std::to_string(v.as_u64()) +
                     "`, expected variant index 0 <= i < 4");
    }
    return pv::json::invalid_type(v, "variant identifier", o);
}

// Scans every member for the tag before reading anything else, so the tag may stand after `picks`.
// A second `kind` fails before its value is read, and a first `kind` with a bad value fails at
// once.
Status read_object(std::span<const Member> members, AgentAnswer& out, const ReadOptions& o) {
    const Value* tag = nullptr;
    for (const auto& m : members) {
        if (m.key != kKindKey) continue;
        if (tag) return pv::json::duplicate_field(kKindKey);
        tag = &m.value;
        out.kind = PV_TRY(read_kind(m.value, o));
    }
    // No tag at all is a missing-field error, even when `picks` is present.
    if (!tag) return pv::json::missing_field(kKindKey);
    // Yes, always and no stop here, so their other members are never looked at.
    if (out.kind != AgentAnswer::Kind::Picks) return {};
    const auto& t = picks_table();
    // Reads the members against the picks table into out; out.kind, set above, is not part of that
    // table.
    return pv::json::read_members(members, t.name, t.fields, &out, o);
}

Status read_array(std::span<const Value> items, AgentAnswer& out, const ReadOptions& o) {
    // An empty array has no tag and reports the same missing `kind` error as an object without
    // one.
    if (items.empty()) return pv::json::missing_field(kKindKey);
    out.kind = PV_TRY(read_kind(items[0], o));
    auto rest = items.subspan(1);
    // Kinds other than picks read the remaining elements against an empty field list with no
    // element required.
    if (out.kind != AgentAnswer::Kind::Picks) return pv::json::read_elements(rest, "", {}, false, &out, o);
    const auto& t = picks_table();
    // For picks, element 1 is the `picks` list; whether it must be present follows the table's
    // array_needs_all.
    return pv::json::read_elements(rest, t.name, t.fields, t.array_needs_all, &out, o);
}

}  // namespace

// The index found in kAgentAnswerWords is cast straight to Kind, which holds because the enum and
// the array share one order.
Result<AgentAnswer::Kind> AgentAnswer::variant_from_str(std::string_view word) {
    int i = pv::json::find_word(word, kAgentAnswerWords);
    if (i < 0) return pv::json::unknown_variant(word, kAgentAnswerWords, pv::json::kEngineRules);
    return static_cast<Kind>(i);
}

Result<AgentAnswer> AgentAnswer::deserialize(const Value& v) { return pv::json::read<AgentAnswer>(v); }

namespace requests {

// Request tables: each maps the struct's members to the request's keys and is built once on first
// use.
const Table<Reply>& Reply::json_table() {
    static const Table<Reply> t{"struct variant Request::Reply",
                                {
                                    field<&Reply::request_id>("requestId"),
                                    field<&Reply::agent_id>("agentId"),
                                    field<&Reply::text>("text"),
                                }};
    return t;
}

const Table<History>& History::json_table() {
    static const Table<History> t{"struct variant Request::History",
                                  {
                                      field<&History::request_id>("requestId"),
                                      field<&History::agent_id>("agentId"),
                                  }};
    return t;
}

const Table<Keys>& Keys::json_table() {
    // Only promptId carries Need::optional here, so a keys request may leave prompt_id absent.
    static const Table<Keys> t{"struct variant Request::Keys",
                               {
                                   field<&Keys::request_id>("requestId"),
                                   field<&Keys::agent_id>("agentId"),
                                   field<&Keys::keys>("keys"),
                                   field<&Keys::prompt_id>("promptId", Need::optional),
                               }};
    return t;
}

const Table<Send>& Send::json_table() {
    // Only `key` carries Need::optional; the other three keys have no need given.
    static const Table<Send> t{"struct variant Request::Send",
                               {
                                   field<&Send::request_id>("requestId"),
                                   field<&Send::agent_id>("agentId"),
                                   field<&Send::text>("text"),
                                   field<&Send::key>("key", Need::optional),
                               }};
    return t;
}

const Table<Answer>& Answer::json_table() {
    // Unlike keys, promptId has no Need::optional here; `answer` holds an AgentAnswer with its own
    // tagged reading below.
    static const Table<Answer> t{"struct variant Request::Answer",
                                 {
                                     field<&Answer::request_id>("requestId"),
                                     field<&Answer::agent_id>("agentId"),
                                     field<&Answer::prompt_id>("promptId"),
                                     field<&Answer::answer>("answer"),
                                 }};
    return t;
}

const Table<Focus>& Focus::json_table() {
    static const Table<Focus> t{"struct variant Request::Focus",
                                {
                                    field<&Focus::request_id>("requestId"),
                                    field<&Focus::agent_id>("agentId"),
                                }};
    return t;
}

const Table<Attach>& Attach::json_table() {
    static const Table<Attach> t{"struct variant Request::Attach",
                                 {
                                     field<&Attach::request_id>("requestId"),
                                     field<&Attach::agent_id>("agentId"),
                                 }};
    return t;
}

}  // namespace requests
}  // namespace model

namespace pv::json {

// Reads into a fresh value and assigns out only on success, so a failed read leaves out as it was.
// Objects and arrays take the two tagged forms, and any other value is a type error.
Status TypeRule<model::AgentAnswer>::read(const Value& v, model::AgentAnswer& out, const ReadOptions& o) {
    model::AgentAnswer fresh;
    Status st;
    if (v.is_object())
        st = model::read_object(v.members(), fresh, o);
    else if (v.is_array())
        st = model::read_array(v.items(), fresh, o);
    else
        return invalid_type(v, "internally tagged enum Answer", o);
    if (!st.ok()) return st;
    out = std::move(fresh);
    return {};
}

}  // namespace pv::json
