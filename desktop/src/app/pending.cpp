/*
 * Takes the entry for a request id out of the table and returns it, or returns nothing when the id
 * is absent.
 */
#include "app/pending.h"

namespace app {

std::optional<PendingRequest> remove_pending(PendingTable& table, const std::string& id) {
    auto it = table.find(id);
    if (it == table.end()) return std::nullopt;
    PendingRequest entry = std::move(it->second);
    table.erase(it);
    return entry;
}

}  // namespace app
