/*
 * Defines the field tables of three status records, picks the link record out of an engine event,
 * and turns a link status word into a label. Keys are camel case, as in coreVersion, while members
 * are snake case. Every field is defaulted or optional, so a partial object still reads.
 */
#include "model/status.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<VesmarkLink>& VesmarkLink::json_table() {
    static const Table<VesmarkLink> t{"struct VesmarkLink",
                                      {
                                          field<&VesmarkLink::status>("status", Need::defaulted),
                                          field<&VesmarkLink::core_version>("coreVersion", Need::optional),
                                          field<&VesmarkLink::paired>("paired", Need::defaulted),
                                          field<&VesmarkLink::pairing_code>("pairingCode", Need::optional),
                                          field<&VesmarkLink::message>("message", Need::optional),
                                          field<&VesmarkLink::agent_count>("agentCount", Need::defaulted),
                                      }};
    return t;
}

std::optional<VesmarkLink> VesmarkLink::from_event(const Value& event) {
    // find_last takes the last occurrence if the event repeats the key, which matches the live
    // rules' last-wins handling. An event that is not an object gives no link.
    const Value* link = event.is_object() ? event.find_last("vesmark") : nullptr;
    // A missing link, a null link and one that fails to read all come back as none, so the caller
    // cannot tell the three apart.
    if (link == nullptr || link->is_null()) return std::nullopt;
    auto read = deserialize_value(*link);
    if (!read.ok()) return std::nullopt;
    return std::move(*read);
}

const Table<HarnessStatus>& HarnessStatus::json_table() {
    static const Table<HarnessStatus> t{"struct HarnessStatus",
                                        {
                                            field<&HarnessStatus::status>("status", Need::defaulted),
                                            field<&HarnessStatus::source>("source", Need::optional),
                                            field<&HarnessStatus::version>("version", Need::optional),
                                            field<&HarnessStatus::message>("message", Need::optional),
                                        }};
    return t;
}

std::string HarnessStatus::install_failure_text() const {
    // With no message, the text ends in "unknown error". An empty message still counts as given
    // and leaves the text ending right after the colon.
    return "Couldn't install Vesmark Harness: " + (message ? *message : std::string("unknown error"));
}

const Table<ComputerStatus>& ComputerStatus::json_table() {
    static const Table<ComputerStatus> t{"struct ComputerStatus",
                                         {
                                             field<&ComputerStatus::status>("status", Need::defaulted),
                                             field<&ComputerStatus::message>("message", Need::optional),
                                             field<&ComputerStatus::version>("version", Need::optional),
                                         }};
    return t;
}

// Any word not listed here, including an empty one, falls through to "Not installed". The
// comparisons are exact and case-sensitive, so "Connected" itself is not recognised.
std::string_view vesmark_status_label(std::string_view status) {
    if (status == "connected") return "Connected";
    if (status == "readOnly") return "Read-only";
    if (status == "pairing") return "Pairing";
    if (status == "error") return "Problem";
    if (status == "notRunning") return "Not running";
    return "Not installed";
}

}  // namespace model
