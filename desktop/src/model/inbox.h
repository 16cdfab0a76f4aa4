// The inbox's grouping of agents: those whose turn is new and those already
// seen, each a list of agent ids in inbox order.
#pragma once

#include <string>
#include <vector>

namespace model {

struct Inbox {
    std::vector<std::string> fresh;    // key "new": agents whose turn is new
    std::vector<std::string> earlier;  // agents already seen

    bool operator==(const Inbox&) const = default;
};

}  // namespace model
