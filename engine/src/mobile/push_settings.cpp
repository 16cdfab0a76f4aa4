/*
 * Checks the shape of a push token and applies one push-setting change to the stored device
 * record, turning a failed save into its text.
 */
#include "mobile/push_settings.h"

#include "common/result.h"
#include "mobile/device_store.h"
#include "mobile/devices_file.h"

namespace mobile::api {

namespace {

constexpr std::string_view kLongPrefix = "ExponentPushToken[";
constexpr std::string_view kShortPrefix = "ExpoPushToken[";

}  // namespace

bool push_token_ok(std::string_view token) {
    if (token.size() > kMaxPushTokenBytes || !token.ends_with(']')) return false;
    for (std::string_view prefix : {kLongPrefix, kShortPrefix}) {
        // The length check leaves room for the prefix, one inner character and the closing
        // bracket, so "ExpoPushToken[]" with nothing inside is refused.
        if (token.starts_with(prefix) && token.size() >= prefix.size() + 2) return true;
    }
    return false;
}

std::optional<std::string> apply_push_change(std::string_view bind, const PushChange& change) {
    return apply_push_change(host::phone_dir(), bind, change);
}

std::optional<std::string> apply_push_change(const std::filesystem::path& dir, std::string_view bind,
                                             const PushChange& change) {
    pv::Status st;
    // Each kind reads only its own field: the token for Register and muted for Mute.
    switch (change.kind) {
        case PushChange::Kind::Register: st = host::register_push_token(dir, bind, change.token); break;
        case PushChange::Kind::Unregister: st = host::unregister_push_token(dir, bind); break;
        case PushChange::Kind::Mute: st = host::set_device_muted(dir, bind, change.muted); break;
    }
    // Success maps to no value, so callers read a present string as the failure.
    if (st.ok()) return std::nullopt;
    return st.error().full_text();
}

}  // namespace mobile::api
