/*
 * Builds the six sent fields of a LinkStatus through one template, sent_fields, which is used both
 * for the compact JSON string and for the event value. Because both come from the same template,
 * they cannot differ in fields or order. current_status copies the whole record under the shared
 * mutex, so a reader never sees an update half applied.
 */
#include "vesmark_link/link_status.h"

#include "common/json/writer.h"

namespace vesmark_link {

namespace {

template <class J>
J sent_fields(const LinkStatus& s) {
    J j = J::object();
    // Each optional text becomes its string or a default-constructed J.
    auto text = [](const std::optional<std::string>& t) { return t ? J(*t) : J(); };
    j["status"] = s.status;
    j["coreVersion"] = text(s.core_version);
    j["paired"] = s.paired;
    j["pairingCode"] = text(s.pairing_code);
    j["message"] = text(s.message);
    j["agentCount"] = s.agent_count;
    return j;
}

}  // namespace

std::string LinkStatus::serialize() const { return pv::json::compact(sent_fields<pv::json::Ordered>(*this)); }

runtime::EngineEvent LinkStatus::to_value() const { return sent_fields<runtime::EngineEvent>(*this); }

LinkStatus current_status(const LinkShared& shared) {
    std::lock_guard lock(shared.mu);
    // The copy, nodes included, is made before the lock is released.
    return shared.status;
}

}  // namespace vesmark_link
