/*
 * Looks a phone up in two account tables: first its registered device row, then a live pair
 * intent. The query strings are built by plain concatenation, after both ids are checked to be
 * canonical UUIDs. Each read asks for at most one row, and the first usable row decides the
 * answer.
 */
#include "mobile/registry_lookup.h"

#include "mobile/uuid_text.h"
#include "model/time.h"
#include "platform/support.h"

namespace mobile::api {

namespace {

const pv::json::Value* first_row(const pv::json::Value& answer) {
    // An answer that is not an array, or is an empty one, counts as no row.
    if (!answer.is_array() || answer.items().empty()) return nullptr;
    return &answer.items().front();
}

}  // namespace

std::string device_query(std::string_view host_id, std::string_view bind) {
    return "mobile_devices?select=bind,device_static_pub,device_sign_pub,label,platform,revoked_at&host_id="
           "eq." +
           std::string(host_id) + "&bind=eq." + std::string(bind) + "&limit=1";
}

std::string intent_query(std::string_view host_id, std::string_view bind, std::string_view now) {
    return "mobile_pair_intents?select=intent_id,bind,device_static_pub,device_sign_pub,label,platform,state,"
           "state_version,expires_at&host_id=eq." +
           std::string(host_id) + "&bind=eq." + std::string(bind) +
           "&state=in.(pending,approved)&expires_at=gt." + std::string(now) + "&limit=1";
}

CallResult<std::optional<RegistryEntry>> device_registry(std::string_view host_id, std::string_view bind,
                                                         std::string_view access_token) {
    if (!host::canonical_uuid(host_id).ok()) return CallError{"the host id is not a canonical UUID", {}};
    if (!host::canonical_uuid(bind).ok()) return CallError{"the phone's bind is not a canonical UUID", {}};

    auto devices = table_get(device_query(host_id, bind), access_token);
    if (!devices.ok()) return devices.error();
    if (const pv::json::Value* row = first_row(devices.value())) {
        const pv::json::Value* revoked = row->is_object() ? row->find("revoked_at") : nullptr;
        // A revoked device, or a row that registry_row cannot read, falls through to the
        // pair-intent lookup instead of ending the search.
        if (!revoked || revoked->is_null()) {
            if (auto entry = registry_row(*row, bind)) return std::optional<RegistryEntry>(std::move(*entry));
        }
    }

    // The intent query keeps only intents that expire after this moment, with the clock formatted
    // as wire text.
    const std::string now = model::format_epoch_ms(platform::unix_millis());
    auto intents = table_get(intent_query(host_id, bind, now), access_token);
    if (!intents.ok()) return intents.error();
    if (const pv::json::Value* row = first_row(intents.value())) {
        if (auto entry = registry_row(*row, bind)) {
            entry->from_intent = true;
            // A missing or non-string intent_id leaves the entry's id as registry_row made it, and
            // state_version goes through json_i64.
            const pv::json::Value* id = row->find("intent_id");
            if (id && id->is_string()) entry->intent_id = id->as_string();
            entry->state_version = json_i64(row->find("state_version"));
            return std::optional<RegistryEntry>(std::move(*entry));
        }
    }
    // Neither table had a usable row, so the phone is unknown; this is a success with no entry,
    // not an error.
    return std::optional<RegistryEntry>();
}

}  // namespace mobile::api
