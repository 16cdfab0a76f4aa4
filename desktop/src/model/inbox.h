// The inbox's grouping of agents: those whose turn is new and those already
// seen, each a list of agent ids in inbox order.
#pragma once

#include <string>
#include <vector>

#include "model/read_rules.h"

namespace model {

struct Inbox {
    std::vector<std::string> fresh;    // key "new": agents whose turn is new
    std::vector<std::string> earlier;  // agents already seen

    bool operator==(const Inbox&) const = default;

    // Keys "new" and "earlier"; both lists default to empty.
    static const pv::json::Table<Inbox>& json_table();
};

}  // namespace model
