/*
 * Turns one JSON row into a RegistryEntry only when its device_static_pub is text that
 * host::decode_key32 accepts. Every other field falls back to a fixed default through text_or,
 * which also accepts rows that are not objects.
 */
#include "mobile/registry_row.h"

namespace mobile::api {

namespace {

std::string text_or(const pv::json::Value& row, std::string_view key, std::string_view fallback) {
    const pv::json::Value* v = row.is_object() ? row.find(key) : nullptr;
    // A member that is present but not a string also gets the fallback, so a numeric label still
    // reads as "Phone".
    return v && v->is_string() ? v->as_string() : std::string(fallback);
}

}  // namespace

std::optional<RegistryEntry> registry_row(const pv::json::Value& row, std::string_view bind) {
    if (!row.is_object()) return std::nullopt;
    const pv::json::Value* stat = row.find("device_static_pub");
    if (!stat || !stat->is_string()) return std::nullopt;
    const auto key = host::decode_key32(stat->as_string());
    if (!key) return std::nullopt;
    RegistryEntry e;
    e.bind = std::string(bind);
    e.device_static_pub = stat->as_string();
    e.device_sign_pub = text_or(row, "device_sign_pub", "");
    e.label = text_or(row, "label", "Phone");
    e.platform = text_or(row, "platform", "ios");
    e.static_key = *key;
    return e;
}

}  // namespace mobile::api
