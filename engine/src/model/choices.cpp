/*
 * Writes and reads the three choice records. One set of builders turns each record into either the
 * ordered writer value used for text or the key-sorted value, leaving out absent members and an
 * empty question list. Reading goes through each record's field table, whose order is also the
 * order of the array form. ChoiceQuestion adds its own array-length rule ahead of the shared
 * record reader, and Choices accepts only an object. The describe methods print records for
 * diagnostics and mark absent members.
 */
#include "model/choices.h"

#include "model/debug_print.h"

namespace model {

using pv::json::field;
using pv::json::Need;
using pv::json::Ordered;
using pv::json::Sorted;
using pv::json::Table;

namespace {

// One builder serves both forms: Ordered keeps the keys in the order they are
// set, Sorted orders them by bytes.
template <class J>
J build(const ChoiceOption& o) {
    J j = J::object();
    j["label"] = o.label;
    // An absent description is left out of the output, not written as null.
    if (o.description) j["description"] = *o.description;
    return j;
}

template <class J>
J build(const ChoiceQuestion& q) {
    J j = J::object();
    j["question"] = q.question;
    if (q.header) j["header"] = *q.header;
    // multiSelect is written even when false, and options even when empty; header is the only
    // member of a question that may be left out.
    j["multiSelect"] = q.multi_select;
    J options = J::array();
    for (const auto& o : q.options) options.push_back(build<J>(o));
    j["options"] = std::move(options);
    return j;
}

template <class J>
J build(const Choices& c) {
    J j = J::object();
    // An empty question list is left out, so a Choices with nothing set writes as {}.
    if (!c.questions.empty()) {
        J questions = J::array();
        for (const auto& q : c.questions) questions.push_back(build<J>(q));
        j["questions"] = std::move(questions);
    }
    if (c.always) j["always"] = *c.always;
    return j;
}

}  // namespace

// ---------------------------------------------------------------------------
// ChoiceOption

const Table<ChoiceOption>& ChoiceOption::json_table() {
    // The field order here is also the array form's order, [label, description?]; only label is
    // required.
    static const Table<ChoiceOption> t{"struct ChoiceOption",
                                       {
                                           field<&ChoiceOption::label>("label"),
                                           field<&ChoiceOption::description>("description", Need::optional),
                                       }};
    return t;
}

pv::Result<ChoiceOption> ChoiceOption::deserialize(std::string_view text) {
    return read_text<ChoiceOption>(text);
}

// serialize and to_value share one builder, so the two forms differ only in the order of their
// keys.
Ordered ChoiceOption::serialize() const { return build<Ordered>(*this); }
Sorted ChoiceOption::to_value() const { return build<Sorted>(*this); }

// Texts print in JSON quotes and an absent description prints as the word absent, e.g.
// ChoiceOption { label: "Yes", description: absent }.
std::string ChoiceOption::describe() const {
    return "ChoiceOption { label: " + debug::text(label) + ", description: " + debug::text(description) +
           " }";
}

// ---------------------------------------------------------------------------
// ChoiceQuestion

const Table<ChoiceQuestion>& ChoiceQuestion::json_table() {
    // The field order fixes the array form [question, header, multiSelect, options]; header and
    // multiSelect may be missing, and a missing multiSelect reads as false, while question and
    // options are required.
    static const Table<ChoiceQuestion> t{
        "struct ChoiceQuestion",
        {
            field<&ChoiceQuestion::question>("question"),
            field<&ChoiceQuestion::header>("header", Need::optional),
            field<&ChoiceQuestion::multi_select>("multiSelect", Need::defaulted),
            field<&ChoiceQuestion::options>("options"),
        }};
    return t;
}

}  // namespace model

namespace pv::json {

Status TypeRule<model::ChoiceQuestion>::read(const Value& v, model::ChoiceQuestion& out,
                                             const ReadOptions& o) {
    const auto& t = model::ChoiceQuestion::json_table();
    // Only a non-empty array with fewer elements than the table's four fields is caught here; an
    // object, an empty array or a longer array goes on to read_record.
    const std::size_t n = v.is_array() ? v.items().size() : 0;
    if (v.is_array() && n > 0 && n < t.fields.size())
        return Error("invalid length 3, expected " + std::string(t.name) + " with 4 elements");
    // Reading into a fresh record leaves `out` untouched when any field fails; the record is moved
    // in only after read_record succeeds.
    model::ChoiceQuestion fresh{};
    auto st = read_record(v, t.name, t.fields, t.array_needs_all, &fresh, o);
    if (!st.ok()) return st;
    out = std::move(fresh);
    return {};
}

}  // namespace pv::json

namespace model {

pv::Result<ChoiceQuestion> ChoiceQuestion::deserialize(std::string_view text) {
    return read_text<ChoiceQuestion>(text);
}

Ordered ChoiceQuestion::serialize() const { return build<Ordered>(*this); }
Sorted ChoiceQuestion::to_value() const { return build<Sorted>(*this); }

// Options print through each option's own describe inside brackets, and multi_select prints as
// true or false.
std::string ChoiceQuestion::describe() const {
    return "ChoiceQuestion { question: " + debug::text(question) + ", header: " + debug::text(header) +
           ", multi_select: " + (multi_select ? "true" : "false") + ", options: " + debug::list(options) +
           " }";
}

// ---------------------------------------------------------------------------
// Choices

const Table<Choices>& Choices::json_table() {
    // Both members may be missing: questions then defaults to an empty list and always stays
    // absent, so {} reads as an empty Choices.
    static const Table<Choices> t{"struct Choices",
                                  {
                                      field<&Choices::questions>("questions", Need::defaulted),
                                      field<&Choices::always>("always", Need::optional),
                                  }};
    return t;
}

// The object-only rule registered for Choices in the header is what makes an array text fail here.
pv::Result<Choices> Choices::read(std::string_view text) { return read_text<Choices>(text); }

pv::Result<std::optional<Choices>> Choices::read_optional(std::string_view text) {
    return read_text<std::optional<Choices>>(text);
}

Ordered Choices::serialize() const { return build<Ordered>(*this); }
Sorted Choices::to_value() const { return build<Sorted>(*this); }

std::string Choices::describe() const {
    return "Choices { questions: " + debug::list(questions) + ", always: " + debug::text(always) + " }";
}

}  // namespace model
