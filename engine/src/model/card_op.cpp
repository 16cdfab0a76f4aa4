/*
 * Reads one card-pipe line in two passes over the object's members. from_line first takes "launch"
 * and "key" through a small field list, then hands every other member to Op::from_members. That
 * function checks that the "op" tag is given once and is a known word. It then uses the word's
 * index in kOpWords to pick a reader from kVariantReaders, a table built at compile time with one
 * read_alternative per Variant alternative. Each alternative reads its members through its own
 * json_table. Steps plugs in read_steps because its elements must be objects.
 */
#include "model/card_op.h"

#include <utility>

#include "common/json/reader.h"

namespace model {

namespace {

using pv::json::field;
using pv::json::Member;
using pv::json::Need;
using pv::json::Table;
using pv::json::Value;

// The card pipe answers an agent, and its errors may reach a log: strings of
// the line are never echoed.
constexpr pv::json::ReadOptions kRules = pv::json::kEngineRules;

// A plan's steps: an array whose every element is a step object (never the
// array form of a record).
pv::Status read_steps(const Value& v, Op::Steps& out, const pv::json::ReadOptions& o) {
    // The result is built locally and assigned only after every element has read, so a failure
    // leaves out unchanged.
    if (!v.is_array()) return pv::json::invalid_type(v, "a sequence", o);
    std::vector<StepIn> steps;
    steps.reserve(v.items().size());
    for (const auto& item : v.items()) {
        // Each element must be an object, which refuses the array form a record could otherwise
        // take. The error names StepIn's table.
        if (!item.is_object()) return pv::json::invalid_type(item, StepIn::json_table().name, o);
        StepIn step;
        PV_TRY(pv::json::read_members(item.members(), step, o));
        steps.push_back(std::move(step));
    }
    out.steps = std::move(steps);
    return {};
}

using VariantReader = pv::Result<Op::Variant> (*)(std::span<const Member>);

template <std::size_t I>
pv::Result<Op::Variant> read_alternative(std::span<const Member> members) {
    using V = std::variant_alternative_t<I, Op::Variant>;
    // The alternative starts from its defaults, so absent optional or defaulted members keep them:
    // an empty options list, no details.
    V v{};
    PV_TRY(pv::json::read_members(members, v, kRules));
    // in_place_index selects by position, so the reader's index and the variant's stay equal. This
    // matters where alternatives hold the same member types, as Wait, Ack and Cancel do.
    return Op::Variant(std::in_place_index<I>, std::move(v));
}

template <std::size_t... I>
constexpr std::array<VariantReader, sizeof...(I)> make_readers(std::index_sequence<I...>) {
    // One function pointer per index; each instantiation reads a different alternative.
    return {&read_alternative<I>...};
}

// The reader of each operation, in the order of kOpWords.
constexpr auto kVariantReaders = make_readers(std::make_index_sequence<kOpWords.size()>{});

}  // namespace

// ---------------------------------------------------------------------------
// Tables

const Table<StepIn>& StepIn::json_table() {
    static const Table<StepIn> t{"struct StepIn",
                                 {
                                     field<&StepIn::id>("id"),
                                     field<&StepIn::title>("title"),
                                 }};
    return t;
}

const Table<Op::Hello>& Op::Hello::json_table() {
    static const Table<Hello> t{"struct variant Op::Hello", {}};
    return t;
}

const Table<Op::Guide>& Op::Guide::json_table() {
    static const Table<Guide> t{"struct variant Op::Guide",
                                {
                                    field<&Guide::operation_id>("operationId"),
                                    field<&Guide::question>("question"),
                                }};
    return t;
}

const Table<Op::SuggestRoutine>& Op::SuggestRoutine::json_table() {
    static const Table<SuggestRoutine> t{"struct variant Op::SuggestRoutine",
                                         {
                                             field<&SuggestRoutine::operation_id>("operationId"),
                                             field<&SuggestRoutine::name>("name"),
                                             field<&SuggestRoutine::prompt>("prompt"),
                                         }};
    return t;
}

const Table<Op::Ask>& Op::Ask::json_table() {
    static const Table<Ask> t{"struct variant Op::Ask",
                              {
                                  field<&Ask::operation_id>("operationId"),
                                  field<&Ask::question>("question"),
                                  field<&Ask::details>("details", Need::optional),
                                  field<&Ask::options>("options", Need::defaulted),
                              }};
    return t;
}

const Table<Op::HandOff>& Op::HandOff::json_table() {
    static const Table<HandOff> t{"struct variant Op::HandOff",
                                  {
                                      field<&HandOff::operation_id>("operationId"),
                                      field<&HandOff::reason>("reason"),
                                      field<&HandOff::step>("step"),
                                      field<&HandOff::why>("why", Need::optional),
                                      field<&HandOff::instructions>("instructions", Need::defaulted),
                                      field<&HandOff::url>("url", Need::optional),
                                  }};
    return t;
}

const Table<Op::Wait>& Op::Wait::json_table() {
    static const Table<Wait> t{"struct variant Op::Wait", {field<&Wait::card>("card")}};
    return t;
}

const Table<Op::Ack>& Op::Ack::json_table() {
    static const Table<Ack> t{"struct variant Op::Ack", {field<&Ack::card>("card")}};
    return t;
}

const Table<Op::Cancel>& Op::Cancel::json_table() {
    static const Table<Cancel> t{"struct variant Op::Cancel", {field<&Cancel::card>("card")}};
    return t;
}

const Table<Op::Status>& Op::Status::json_table() {
    static const Table<Status> t{"struct variant Op::Status", {field<&Status::text>("text")}};
    return t;
}

const Table<Op::Steps>& Op::Steps::json_table() {
    // steps is read through read_steps rather than a plain field, so each element is read by
    // member names only.
    static const Table<Steps> t{"struct variant Op::Steps", {pv::json::custom<Steps, read_steps>("steps")}};
    return t;
}

const Table<Op::StepDone>& Op::StepDone::json_table() {
    static const Table<StepDone> t{"struct variant Op::StepDone", {field<&StepDone::id>("id")}};
    return t;
}

const Table<Op::Result>& Op::Result::json_table() {
    static const Table<Result> t{"struct variant Op::Result",
                                 {
                                     field<&Result::operation_id>("operationId"),
                                     field<&Result::summary>("summary"),
                                     field<&Result::outcome>("outcome"),
                                     field<&Result::files>("files", Need::defaulted),
                                 }};
    return t;
}

// ---------------------------------------------------------------------------
// Readers

std::string_view Op::word() const { return kOpWords[v.index()]; }

pv::Result<Op> Op::from_members(std::span<const Member> members) {
    // The tag: met once, a known word, checked in the order the members stand.
    std::optional<std::size_t> tag;
    // The scan goes through every member rather than stopping at the first match. A second "op" is
    // reported even after a valid first one, and an unknown word ends the scan at that member.
    for (const auto& m : members) {
        if (m.key != "op") continue;
        if (tag) return pv::json::duplicate_field("op");
        // read_word gives the word's index in kOpWords, letter case counted. That index is also
        // the variant's, as the header's size check keeps the two lists aligned.
        tag = PV_TRY(pv::json::read_word(m.value, kOpWords, kRules));
    }
    if (!tag) return pv::json::missing_field("op");
    // "op" is no member of any variant, so the variant skips it with the rest.
    Op op;
    // The tag picks the reader. For example, "wait" is index 5, so read_alternative<5> reads
    // Op::Wait from the same members and needs "card".
    op.v = PV_TRY(kVariantReaders[*tag](members));
    return op;
}

pv::Result<CardsPipeRequest> CardsPipeRequest::from_line(std::string_view line) {
    // A parse error comes back unchanged through PV_TRY.
    Value v = PV_TRY(pv::json::parse(line));
    if (!v.is_object()) return pv::json::invalid_type(v, "struct CardsPipeRequest", kRules);

    // "launch" and "key" come out first; every other member is the operation's.
    static const pv::json::FieldRule kEnvelope[] = {
        field<&CardsPipeRequest::launch>("launch"),
        field<&CardsPipeRequest::key>("key"),
    };
    CardsPipeRequest req;
    // This pass runs before the operation is looked at, so a missing "launch" or "key" is the
    // first error a line can get.
    PV_TRY(pv::json::read_members(v.members(), "struct CardsPipeRequest", kEnvelope, &req, kRules));

    std::vector<Member> rest;
    rest.reserve(v.members().size());
    // launch and key are left out here, so from_members and the variants see only the operation's
    // members.
    for (auto& m : v.members())
        if (m.key != "launch" && m.key != "key") rest.push_back(std::move(m));
    req.op = PV_TRY(Op::from_members(rest));
    return req;
}

}  // namespace model
