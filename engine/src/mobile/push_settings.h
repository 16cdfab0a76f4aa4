// A phone's push settings as the phone API asks to change them: register a
// push token, forget it, or mute and unmute notifications. The API checks the
// request and hands one PushChange to a callback bound to the session's phone;
// apply_push_change is that callback's body, applying it to the paired-device
// store.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mobile::api {

inline constexpr std::size_t kMaxPushTokenBytes = 4096;

struct PushChange {
    enum class Kind { Register, Unregister, Mute };
    Kind kind = Kind::Unregister;
    std::string token;   // Register: the trimmed token
    bool muted = false;  // Mute: the new flag
};

// Applies one change for the session's phone; the failure's text, or nothing
// on success.
using PushSettingsFn = std::function<std::optional<std::string>(const PushChange&)>;

// True when `token` has the form of an Expo push token: "ExponentPushToken["
// or "ExpoPushToken[", at least one character, and a final "]", in at most
// kMaxPushTokenBytes bytes. The inner characters are not checked.
bool push_token_ok(std::string_view token);

// Applies the change to the record of `bind` in the device list (in the
// support folder's phone folder, or in `dir`). The failure's text is "this
// phone isn't paired" for a phone that is not in the list, else the save's.
std::optional<std::string> apply_push_change(std::string_view bind, const PushChange& change);
std::optional<std::string> apply_push_change(const std::filesystem::path& dir, std::string_view bind,
                                             const PushChange& change);

}  // namespace mobile::api
