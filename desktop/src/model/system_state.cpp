/*
 * Reads the system section of the view model from JSON: field tables for the plain records, and
 * two internally tagged enums, Uninstall and LogsReport, whose "state" tag is found by the
 * tagged-enum reader before the chosen variant's fields are read. The value-tree rule and the text
 * rule of each enum share one builder, uninstall_from or logs_from, so both paths accept the same
 * input. Each table is a function-local static, built on first use and shared by every later read.
 */
#include "model/system_state.h"

#include "model/tagged.h"

namespace model {

using pv::json::field;
using pv::json::Table;

// Both keys are defaulted, so an empty object reads as an empty version with newer false.
const Table<UpdateInfo>& UpdateInfo::json_table() {
    static const Table<UpdateInfo> t{"struct UpdateInfo",
                                     {
                                         field<&UpdateInfo::version>("version", Need::defaulted),
                                         field<&UpdateInfo::newer>("newer", Need::defaulted),
                                     }};
    return t;
}

// In the object form the key is required; in the array form, such as ["partial", [...]], the list
// is the one element after the tag.
const Table<Uninstall>& Uninstall::partial_table() {
    static const Table<Uninstall> t{"struct variant Uninstall::Partial",
                                    {field<&Uninstall::failures>("failures")}};
    return t;
}

const Table<Uninstall>& Uninstall::app_failed_table() {
    static const Table<Uninstall> t{"struct variant Uninstall::AppFailed",
                                    {field<&Uninstall::message>("message")}};
    return t;
}

// Every key is defaulted or optional, so a missing key keeps the record's own default.
const Table<SystemState>& SystemState::json_table() {
    static const Table<SystemState> t{
        "struct SystemState",
        {
            field<&SystemState::hooks>("hooks", Need::defaulted),
            field<&SystemState::hooks_error>("hooks_error", Need::optional),
            field<&SystemState::hooks_busy>("hooks_busy", Need::defaulted),
            field<&SystemState::notifications_allowed>("notifications_allowed", Need::optional),
            field<&SystemState::update>("update", Need::optional),
            field<&SystemState::checking_updates>("checking_updates", Need::defaulted),
            field<&SystemState::version>("version", Need::defaulted),
            field<&SystemState::uninstall>("uninstall", Need::defaulted),
            field<&SystemState::logs>("logs", Need::optional),
            field<&SystemState::update_error>("update_error", Need::optional),
            field<&SystemState::program_folder>("program_folder", Need::defaulted),
        }};
    return t;
}

namespace {

// The word lists give each variant's index, so their order must match the enum declarations that
// uninstall_from and logs_from cast and switch on.
const TaggedForm kUninstallSpec{"internally tagged enum Uninstall", "state", kUninstallWords};
const TaggedForm kLogsSpec{"internally tagged enum LogsReport", "state", kLogsReportWords};

const Table<LogsSent>& sent_table() {
    static const Table<LogsSent> t{"struct variant LogsReport::Sent", {field<&LogsSent::code>("code")}};
    return t;
}
const Table<LogsSaved>& saved_table() {
    static const Table<LogsSaved> t{"struct variant LogsReport::Saved",
                                    {field<&LogsSaved::path>("path"), field<&LogsSaved::error>("error")}};
    return t;
}
const Table<LogsFailed>& failed_table() {
    static const Table<LogsFailed> t{"struct variant LogsReport::Failed",
                                     {field<&LogsFailed::error>("error")}};
    return t;
}

// Hands the table's name and field list to read_variant_fields with `out` as an untyped record, so
// `t` must be a table of T's own fields.
template <class T>
Status variant_of(const TaggedContent& c, const Table<T>& t, T& out, const pv::json::ReadOptions& o) {
    return read_variant_fields(c, t.name, t.fields, &out, o);
}

// Reads into a fresh record and assigns `out` only on success, so a failed read leaves `out` as it
// was and no field of an earlier variant is carried over.
Status uninstall_from(const TaggedContent& c, Uninstall& out, const pv::json::ReadOptions& o) {
    Uninstall fresh;
    // The tag's index is the enum value: "partial" is word 2 and so State::Partial, which holds
    // only while kUninstallWords keeps the enum's order.
    fresh.state = static_cast<Uninstall::State>(c.variant);
    Status st;
    switch (fresh.state) {
        case Uninstall::State::Partial: st = variant_of(c, Uninstall::partial_table(), fresh, o); break;
        case Uninstall::State::AppFailed: st = variant_of(c, Uninstall::app_failed_table(), fresh, o); break;
        // Idle and Removing carry no fields: {"state":"removing","x":1} reads, while ["removing",
        // 1] fails on its extra element.
        default: st = read_unit_variant(c, o);
    }
    if (!st.ok()) return st;
    out = std::move(fresh);
    return {};
}

// The cases follow kLogsReportWords: 0 sending, 1 sent, 2 saved, and 3 failed falls to default.
// Each variant is read into its own local and moved into `out` only when its fields read.
Status logs_from(const TaggedContent& c, LogsReport& out, const pv::json::ReadOptions& o) {
    switch (c.variant) {
        case 0: {
            if (auto st = read_unit_variant(c, o); !st.ok()) return st;
            out = LogsSending{};
            return {};
        }
        case 1: {
            LogsSent v;
            if (auto st = variant_of(c, sent_table(), v, o); !st.ok()) return st;
            out = std::move(v);
            return {};
        }
        case 2: {
            LogsSaved v;
            // Saved needs both "path" and "error", since every variant field is required.
            if (auto st = variant_of(c, saved_table(), v, o); !st.ok()) return st;
            out = std::move(v);
            return {};
        }
        default: {
            LogsFailed v;
            if (auto st = variant_of(c, failed_table(), v, o); !st.ok()) return st;
            out = std::move(v);
            return {};
        }
    }
}

}  // namespace

}  // namespace model

namespace pv::json {

// From a value tree: the tag is searched among the members and errors are located by the tree's
// own positions.
Status TypeRule<model::Uninstall>::read(const Value& v, model::Uninstall& out, const ReadOptions& o) {
    auto c = model::tagged_from_value(v, model::kUninstallSpec, o);
    if (!c.ok()) return std::move(c).error();
    return model::uninstall_from(*c, out, o);
}

// From text at the reader's position; a fault in the variant's fields is placed just after the
// whole value.
Status TextRule<model::Uninstall>::read(Pull& p, model::Uninstall& out, const ReadOptions& o) {
    auto c = model::pull_tagged(p, model::kUninstallSpec);
    if (!c.ok()) return std::move(c).error();
    return model::uninstall_from(*c, out, o);
}

Status TypeRule<model::LogsReport>::read(const Value& v, model::LogsReport& out, const ReadOptions& o) {
    auto c = model::tagged_from_value(v, model::kLogsSpec, o);
    if (!c.ok()) return std::move(c).error();
    return model::logs_from(*c, out, o);
}

Status TextRule<model::LogsReport>::read(Pull& p, model::LogsReport& out, const ReadOptions& o) {
    auto c = model::pull_tagged(p, model::kLogsSpec);
    if (!c.ok()) return std::move(c).error();
    return model::logs_from(*c, out, o);
}

}  // namespace pv::json
