/*
 * Orders model entries by their integer "priority" member, ascending. priority_key maps any entry
 * to a signed 64-bit key, and sort_by_priority stable-sorts by that key, so entries with equal
 * keys and entries without a usable priority keep their incoming order.
 */
#include "models/sort_by_priority.h"

#include <algorithm>
#include <limits>

namespace models {

std::int64_t priority_key(const pv::json::Value& entry) {
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    const pv::json::Value* p = entry.is_object() ? entry.find("priority") : nullptr;
    if (!p || !p->is_number()) return kNone;
    switch (p->num_kind()) {
        case pv::json::NumKind::I64: return p->as_i64();
        case pv::json::NumKind::U64:
            // An unsigned value above the signed maximum cannot be held, so it gets the same key
            // as a missing priority.
            return p->as_u64() <= static_cast<std::uint64_t>(kNone) ? static_cast<std::int64_t>(p->as_u64())
                                                                    : kNone;
        case pv::json::NumKind::F64: return kNone;
    }
    return kNone;
}

void sort_by_priority(std::vector<pv::json::Value>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const pv::json::Value& a, const pv::json::Value& b) {
        return priority_key(a) < priority_key(b);
    });
}

}  // namespace models
