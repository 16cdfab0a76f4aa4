// What the platform the desktop runs on can do, fixed at start apart from
// the two flags the tray thread reports (global_hotkeys, tray). The screens
// read these flags instead of asking which system they run on.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/json/fields.h"

namespace model {

enum class Platform : std::uint8_t {
    Linux,    // "linux"
    Windows,  // "windows"
};
inline constexpr std::array<std::string_view, 2> kPlatformWords = {"linux", "windows"};

struct Caps {
    Platform platform = Platform::Linux;
    bool edge_pill = false;         // the edge pill window can be shown
    bool backdrop_blur = false;     // windows can blur what lies behind them
    bool dense_glass = false;       // panels, cards and the pill use a more opaque glass fill
    bool hover_halo = false;        // the pill shows a halo while the pointer is over it
    bool window_hit_test = false;   // window hit-testing; the Select window words its hint by it
    bool foreground_app = false;    // the application in front can be named
    bool document_context = false;  // its open document can be read
    bool url_context = false;       // its open page's address can be read
    bool selected_text = false;     // its selected text can be read
    bool dictation = false;         // dictation can record
    bool global_hotkeys = false;    // at least one global hotkey registered
    bool tray = false;              // the notification-area icon is shown

    bool operator==(const Caps&) const = default;
    // The 13 keys in declaration order; a missing flag is false, a missing
    // platform linux.
    static const pv::json::Table<Caps>& json_table();
};

}  // namespace model

namespace pv::json {

template <>
struct WordTable<model::Platform> {
    static constexpr const auto& words = model::kPlatformWords;
};

}  // namespace pv::json
