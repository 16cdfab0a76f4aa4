/*
 * Defines how the toast and the dictation offer are read from saved view models. Every key may be
 * absent: id, text and point_ask take their member defaults, and recipient stays unset.
 */
#include "model/notices.h"

namespace model {

using pv::json::field;
using pv::json::Need;
using pv::json::Table;

const Table<Toast>& Toast::json_table() {
    static const Table<Toast> t{"struct Toast",
                                {
                                    field<&Toast::id>("id", Need::defaulted),
                                    field<&Toast::text>("text", Need::defaulted),
                                }};
    return t;
}

const Table<DictationOffer>& DictationOffer::json_table() {
    static const Table<DictationOffer> t{"struct DictationOffer",
                                         {
                                             field<&DictationOffer::text>("text", Need::defaulted),
                                             field<&DictationOffer::point_ask>("point_ask", Need::defaulted),
                                             field<&DictationOffer::recipient>("recipient", Need::optional),
                                         }};
    return t;
}

}  // namespace model
