/*
 * Gives Draft its field table, its two readers and its two writers. from_json_text parses the text
 * and hands the value to from_value, which reads it through the table. Both writers share one
 * to_json template and differ only in the JSON type it builds: Ordered for the stored text and
 * Sorted for the value form.
 */
#include "model/routine_draft.h"

#include <utility>

#include "common/json/reader.h"

namespace model {

using pv::json::field;
using pv::json::Need;
using pv::json::Table;

const Table<Draft>& Draft::json_table() {
    // model may be absent. weekday and preferences are defaulted, so a draft without them reads as
    // 0 and an empty string. The other keys have no need given.
    static const Table<Draft> t{"struct Draft",
                                {
                                    field<&Draft::name>("name"),
                                    field<&Draft::prompt>("prompt"),
                                    field<&Draft::cwd>("cwd"),
                                    field<&Draft::kind>("kind"),
                                    field<&Draft::model>("model", Need::optional),
                                    field<&Draft::timezone>("timezone"),
                                    field<&Draft::cadence>("cadence"),
                                    field<&Draft::hour>("hour"),
                                    field<&Draft::minute>("minute"),
                                    field<&Draft::weekday>("weekday", Need::defaulted),
                                    field<&Draft::preferences>("preferences", Need::defaulted),
                                }};
    return t;
}

pv::Result<Draft> Draft::from_value(const pv::json::Value& v) { return pv::json::read<Draft>(v); }

pv::Result<Draft> Draft::from_json_text(std::string_view text) {
    // A parse error returns through PV_TRY before any field is read.
    auto v = PV_TRY(pv::json::parse(text));
    return from_value(v);
}

namespace {

// Both forms hold the same members; only the writer's key order differs.
template <class J>
J to_json(const Draft& d) {
    J j = J::object();
    j["name"] = d.name;
    j["prompt"] = d.prompt;
    j["cwd"] = d.cwd;
    j["kind"] = word(d.kind);
    // An absent model is written as null, not left out, so every draft writes the same eleven
    // keys.
    j["model"] = d.model ? J(*d.model) : J(nullptr);
    j["timezone"] = d.timezone;
    j["cadence"] = d.cadence;
    j["hour"] = d.hour;
    j["minute"] = d.minute;
    j["weekday"] = d.weekday;
    j["preferences"] = d.preferences;
    return j;
}

}  // namespace

std::string Draft::to_json_text() const { return pv::json::compact(to_json<pv::json::Ordered>(*this)); }

pv::json::Sorted Draft::serialize() const { return to_json<pv::json::Sorted>(*this); }

}  // namespace model
