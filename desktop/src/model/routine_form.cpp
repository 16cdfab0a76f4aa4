/*
 * Gives the routine form its default, its field table and its two readers. Both TypeRule and
 * TextRule read into a fresh default_form() and move it into out only on success. Keys a draft
 * omits, and all of the editor state, therefore take the default values, including the computer's
 * time zone as read at that moment. A failed read leaves out as it was.
 */
#include "model/routine_form.h"

#include "model/time_zone.h"

namespace model {

using pv::json::field;
using pv::json::Table;

Form Form::default_form() {
    Form f;
    // The zone is looked up anew on each call, so a draft without "timezone" gets the zone in
    // force at the time of the read.
    f.timezone = computer_time_zone();
    return f;
}

const Table<Form>& Form::json_table() {
    static const Table<Form> t{"struct Form",
                               {
                                   field<&Form::name>("name", Need::defaulted),
                                   field<&Form::prompt>("prompt", Need::defaulted),
                                   field<&Form::cwd>("cwd", Need::defaulted),
                                   field<&Form::kind>("kind", Need::defaulted),
                                   field<&Form::model>("model", Need::optional),
                                   field<&Form::timezone>("timezone", Need::defaulted),
                                   field<&Form::cadence>("cadence", Need::defaulted),
                                   field<&Form::hour>("hour", Need::defaulted),
                                   field<&Form::minute>("minute", Need::defaulted),
                                   field<&Form::weekday>("weekday", Need::defaulted),
                                   field<&Form::preferences>("preferences", Need::defaulted),
                               }};
    return t;
}

Result<Form> Form::visit_map_value(const Value& object) {
    // pv::json::read would also accept the array form, so anything but an object is turned away
    // here first, expecting "a map".
    if (!object.is_object()) return pv::json::invalid_type(object, "a map", kLiveRules);
    return pv::json::read<Form>(object, kLiveRules);
}

}  // namespace model

namespace pv::json {

Status TypeRule<model::Form>::read(const Value& v, model::Form& out, const ReadOptions& o) {
    const auto& t = model::Form::json_table();
    model::Form fresh = model::Form::default_form();
    auto st = read_record(v, t.name, t.fields, t.array_needs_all, &fresh, o);
    if (!st.ok()) return st;
    out = std::move(fresh);
    return {};
}

Status TextRule<model::Form>::read(Pull& p, model::Form& out, const ReadOptions& o) {
    const auto& t = model::Form::json_table();
    model::Form fresh = model::Form::default_form();
    auto st = read_record_text(p, t.name, t.fields, t.array_needs_all, &fresh, o);
    if (!st.ok()) return st;
    out = std::move(fresh);
    return {};
}

}  // namespace pv::json
