/*
 * Defines Inbox's JSON table: the fresh list is read from the key "new", and either list is left
 * empty when its key is absent.
 */
#include "model/inbox.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<Inbox>& Inbox::json_table() {
    static const Table<Inbox> t{"struct Inbox",
                                {
                                    field<&Inbox::fresh>("new", Need::defaulted),
                                    field<&Inbox::earlier>("earlier", Need::defaulted),
                                }};
    return t;
}

}  // namespace model
