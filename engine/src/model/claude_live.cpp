/*
 * Reads one Claude Code live-status file through a five-field table in which only pid is required.
 * The table's order fixes the order of the array form, and each optional member stays absent when
 * its key is missing.
 */
#include "model/claude_live.h"

#include "model/record_rules.h"

namespace model {

using pv::json::field;
using pv::json::Need;

const pv::json::Table<ClaudeLive>& ClaudeLive::json_table() {
    static const pv::json::Table<ClaudeLive> t{
        "struct ClaudeLive",
        {
            field<&ClaudeLive::pid>("pid"),
            field<&ClaudeLive::session_id>("sessionId", Need::optional),
            field<&ClaudeLive::entrypoint>("entrypoint", Need::optional),
            field<&ClaudeLive::status>("status", Need::optional),
            field<&ClaudeLive::status_updated_at>("statusUpdatedAt", Need::optional),
        }};
    return t;
}

pv::Result<ClaudeLive> ClaudeLive::read(std::string_view bytes) { return read_text<ClaudeLive>(bytes); }

}  // namespace model
