/*
 * Saves and reads the inbox's turn memory and builds turn keys. json_table reads only the two
 * saved sets, and a missing key leaves its set empty; to_value writes the same two sets back under
 * sorted keys. turn_key turns stateSince into a whole signed 64-bit millisecond count and puts it
 * after the id and '@'.
 */
#include "model/turns.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<Turns>& Turns::json_table() {
    static const Table<Turns> t{"struct Turns",
                                {
                                    field<&Turns::seen>("seen", Need::defaulted),
                                    field<&Turns::dismissed>("dismissed", Need::defaulted),
                                }};
    return t;
}

pv::json::Sorted Turns::to_value() const {
    return pv::json::Sorted{{"dismissed", dismissed}, {"seen", seen}};
}

std::string turn_key(std::string_view id, std::optional<double> state_since) {
    std::int64_t ms = 0;
    // A missing or NaN stateSince keeps ms at 0, so all such periods of one agent share the key
    // "<id>@0".
    if (state_since && !std::isnan(*state_since)) {
        // Truncation goes toward zero: -1.7 gives -1, not -2, so the key is "a@-1".
        double t = std::trunc(*state_since);
        // 2^63 is the first double past the range; the lower end is exact.
        if (t >= 9223372036854775808.0) {
            ms = std::numeric_limits<std::int64_t>::max();
        } else if (t <= -9223372036854775808.0) {
            ms = std::numeric_limits<std::int64_t>::min();
        } else {
            ms = static_cast<std::int64_t>(t);
        }
    }
    std::string key(id);
    key += '@';
    key += std::to_string(ms);
    return key;
}

std::string turn_key(const Agent& agent) { return turn_key(agent.id, agent.state_since); }

}  // namespace model
