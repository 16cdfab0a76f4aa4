#include "model/turns.h"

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

}  // namespace model
