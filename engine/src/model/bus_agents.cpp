/*
 * Reads and writes the bus agents list as a JSON array of [name, time] pairs. json_table maps the
 * two pair positions, in order, to name and at_ms, and the reader applies it to each element.
 */
#include "model/bus_agents.h"

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace model {

const pv::json::Table<BusAgentEntry>& BusAgentEntry::json_table() {
    static const pv::json::Table<BusAgentEntry> t{"a pair of name and time",
                                                  {
                                                      pv::json::field<&BusAgentEntry::name>("name"),
                                                      pv::json::field<&BusAgentEntry::at_ms>("at"),
                                                  },
                                                  /*array_needs_all=*/true};
    return t;
}

pv::Result<BusAgents> bus_agents_from_text(std::string_view bytes) {
    pv::json::Value v = PV_TRY(pv::json::parse(bytes));
    const auto& rules = pv::json::kEngineRules;
    if (!v.is_array()) return pv::json::invalid_type(v, "a sequence", rules);
    BusAgents list;
    list.reserve(v.items().size());
    for (const auto& item : v.items()) {
        // Only the pair form: an object is no entry.
        if (!item.is_array()) return pv::json::invalid_type(item, "a tuple of size 2", rules);
        BusAgentEntry e;
        PV_TRY(pv::json::read_elements(item.items(), e, rules));
        list.push_back(std::move(e));
    }
    return list;
}

std::string bus_agents_to_text(const BusAgents& list) {
    pv::json::Ordered j = pv::json::Ordered::array();
    for (const auto& e : list)
        j.push_back(pv::json::Ordered::array({pv::json::Ordered(e.name), pv::json::Ordered(e.at_ms)}));
    return pv::json::compact(j);
}

}  // namespace model
