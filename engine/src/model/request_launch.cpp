/*
 * Defines the JSON field tables that read the launch and models requests. Each table is built once
 * as a function-local static and returned by reference. In the launch table, Need::optional and
 * Need::defaulted mark the keys that may be left out; every other key must be present.
 */
#include "model/request_launch.h"

namespace model::requests {

using pv::json::field;
using pv::json::Need;
using pv::json::Table;

const Table<Launch>& Launch::json_table() {
    static const Table<Launch> t{"struct variant Request::Launch",
                                 {
                                     field<&Launch::request_id>("requestId"),
                                     field<&Launch::kind>("kind"),
                                     field<&Launch::cwd>("cwd"),
                                     field<&Launch::prompt>("prompt", Need::optional),
                                     field<&Launch::screenshot>("screenshot", Need::optional),
                                     field<&Launch::images>("images", Need::defaulted),
                                     field<&Launch::model>("model", Need::optional),
                                     field<&Launch::context>("context", Need::optional),
                                     field<&Launch::toolkit>("toolkit", Need::defaulted),
                                     field<&Launch::bus>("bus", Need::defaulted),
                                     field<&Launch::computer>("computer", Need::defaulted),
                                     field<&Launch::ask_first>("askFirst", Need::defaulted),
                                     field<&Launch::background>("background"),
                                     field<&Launch::timeout_ms>("timeoutMs", Need::defaulted),
                                 }};
    return t;
}

const Table<Models>& Models::json_table() {
    // Both keys are required, and the agent kind is read from its word.
    static const Table<Models> t{"struct variant Request::Models",
                                 {
                                     field<&Models::request_id>("requestId"),
                                     field<&Models::kind>("kind"),
                                 }};
    return t;
}

}  // namespace model::requests
