// Claude Code's live-status file, one per running Claude Code process, in
// `.claude/sessions` under the user's profile. Claude Code writes these files;
// the engine only reads the keys below and skips every other key. A file that
// does not read is skipped silently by its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/fields.h"
#include "common/result.h"

namespace model {

struct ClaudeLive {
    std::uint32_t pid = 0;                           // the Claude Code process the file describes
    std::optional<std::string> session_id;           // "sessionId": its current session id
    std::optional<std::string> entrypoint;           // the entry point recorded for the process
    std::optional<std::string> status;               // status word; discovery acts on "busy" and "idle" only
    std::optional<std::uint64_t> status_updated_at;  // "statusUpdatedAt": stamp written with `status`

    static const pv::json::Table<ClaudeLive>& json_table();

    // Reads the whole content of one file: one object (or the array of the
    // five values in the order pid, sessionId, entrypoint, status,
    // statusUpdatedAt) and nothing after it but white space.
    static pv::Result<ClaudeLive> read(std::string_view bytes);

    bool operator==(const ClaudeLive&) const = default;
};

}  // namespace model
