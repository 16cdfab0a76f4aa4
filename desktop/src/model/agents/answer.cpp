/*
 * Writes an AgentAnswer as JSON and reads one back, either from a parsed Value or straight from a
 * Pull over text. Both read paths first split the tagged object by its "kind" word, then share
 * answer_from to fill the answer.
 */
#include "model/agents/answer.h"

#include "model/tagged.h"

namespace model {

pv::json::Sorted AgentAnswer::to_value() const {
    pv::json::Sorted out = pv::json::Sorted::object();
    switch (kind) {
        case Kind::Yes: out["kind"] = "yes"; break;
        case Kind::Always: out["kind"] = "always"; break;
        case Kind::No: out["kind"] = "no"; break;
        case Kind::Picks: {
            out["kind"] = "picks";
            pv::json::Sorted lists = pv::json::Sorted::array();
            for (const auto& question : picks) {
                pv::json::Sorted numbers = pv::json::Sorted::array();
                for (auto n : question) numbers.push_back(n);
                lists.push_back(std::move(numbers));
            }
            out["picks"] = std::move(lists);
            break;
        }
    }
    return out;
}

const pv::json::Table<AgentAnswer>& AgentAnswer::picks_table() {
    static const pv::json::Table<AgentAnswer> t{"struct variant AgentAnswer::Picks",
                                                {pv::json::field<&AgentAnswer::picks>("picks")}};
    return t;
}

namespace {

// The words follow the order of Kind's enumerators, so the variant index found for a word casts
// straight to a Kind.
const TaggedForm kAnswerSpec{"internally tagged enum AgentAnswer", "kind", kAgentAnswerWords};

Status answer_from(const TaggedContent& c, AgentAnswer& out, const pv::json::ReadOptions& o) {
    // The answer is filled as a fresh copy and moved into out only on success, so out stays
    // untouched when any field fails to read.
    AgentAnswer fresh;
    fresh.kind = static_cast<AgentAnswer::Kind>(c.variant);
    const auto& t = AgentAnswer::picks_table();
    // Only Picks reads fields, through picks_table; yes, always and no are read as variants with
    // no fields of their own.
    Status st = fresh.kind == AgentAnswer::Kind::Picks ? read_variant_fields(c, t.name, t.fields, &fresh, o)
                                                       : read_unit_variant(c, o);
    if (!st.ok()) return st;
    out = std::move(fresh);
    return {};
}

}  // namespace

}  // namespace model

namespace pv::json {

Status TypeRule<model::AgentAnswer>::read(const Value& v, model::AgentAnswer& out, const ReadOptions& o) {
    auto c = model::tagged_from_value(v, model::kAnswerSpec, o);
    // A failed split returns its error and never reaches answer_from.
    if (!c.ok()) return std::move(c).error();
    return model::answer_from(*c, out, o);
}

Status TextRule<model::AgentAnswer>::read(Pull& p, model::AgentAnswer& out, const ReadOptions& o) {
    auto c = model::pull_tagged(p, model::kAnswerSpec);
    if (!c.ok()) return std::move(c).error();
    return model::answer_from(*c, out, o);
}

}  // namespace pv::json
