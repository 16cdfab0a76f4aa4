/*
 * Registers the two global hotkeys as key grabs on the root window and turns key events into
 * hotkey presses. The constructor finds which modifier bit NumLock sits on and asks for detectable
 * auto-repeat. set releases all grabs, then grabs each parsed text in four lock variants, undoing
 * a partial grab when the server refuses one. take matches presses and releases against the grabs,
 * ignoring lock bits, and reports a key only on its first press until it is released.
 * watch_key_release polls the keymap on its own connection until a key is up or time runs out.
 */
#include "os/global_hotkeys.h"

#include <xcb/xcb_keysyms.h>
// xkb.h names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>
#include <thread>

#include "model/hotkey_label.h"
#include "os/hotkey_text.h"

namespace os {
namespace {

constexpr int kBadAccess = 10;
constexpr xcb_keysym_t kNumLockSym = 0xff7f;
// All eight core modifier bits; the event state can also carry pointer-button bits, which this
// mask drops before comparing.
constexpr std::uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL |
                                        XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                        XCB_MOD_MASK_5;

// The keysym of a hotkey's key: the space bar, a lower-case letter, a digit.
xcb_keysym_t keysym_of(std::uint32_t key) {
    // Hotkey keys are upper-case codes but letter keysyms are lower-case: 'P' (0x50) becomes 'p'
    // (0x70); digits and space (0x20) already equal their keysyms.
    if (key >= 'A' && key <= 'Z') return key - 'A' + 'a';
    return key;
}

// Repeats of a held key come as presses only, without a release between.
void ask_detectable_repeat(xcb_connection_t* c) {
    // XKB must be negotiated (version 1.0 here) before other XKB requests; without it the flag is
    // skipped and repeats arrive as release and press pairs, which reset the held state in take.
    auto* use = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr);
    bool supported = use != nullptr && use->supported;
    std::free(use);
    if (!supported) return;
    const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    // Mask and value both carry the flag; the reply is waited for and freed unread.
    std::free(xcb_xkb_per_client_flags_reply(
        c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
}

}  // namespace

struct GlobalHotkeys::Symbols {
    xcb_key_symbols_t* table = nullptr;
};

GlobalHotkeys::GlobalHotkeys(platform::XcbConnection& x) : x_(x), symbols_(new Symbols) {
    xcb_connection_t* c = x_.get();
    symbols_->table = xcb_key_symbols_alloc(c);
    ask_detectable_repeat(c);
    // The modifier NumLock sits on (Mod2 on most keyboards).
    if (symbols_->table == nullptr) return;
    // The keycode list comes from malloc and ends at XCB_NO_SYMBOL, hence std::free.
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> num(
        xcb_key_symbols_get_keycode(symbols_->table, kNumLockSym), &std::free);
    auto* map = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (map == nullptr || num == nullptr) {
        std::free(map);
        return;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
    const int per = map->keycodes_per_modifier;
    // Row mod of the map lists the keycodes on that modifier; a NumLock keycode in row 1 gives 1
    // << 1, Mod2. Keycode 0 marks empty slots. When none matches, the default Mod2 stays.
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < per; ++i)
            for (const xcb_keycode_t* k = num.get(); *k != XCB_NO_SYMBOL; ++k)
                if (codes[mod * per + i] == *k && *k != 0) num_lock_ = static_cast<std::uint16_t>(1u << mod);
    std::free(map);
}

GlobalHotkeys::~GlobalHotkeys() {
    for (const Grab& g : grabs_) release(g);
    xcb_flush(x_.get());
    if (symbols_->table) xcb_key_symbols_free(symbols_->table);
    delete symbols_;
}

std::vector<std::uint16_t> GlobalHotkeys::variants(std::uint16_t modifiers) const {
    // Grabs need exact modifiers, so each hotkey is grabbed with CapsLock and NumLock off and on:
    // ctrl+alt with NumLock on Mod2 gives 0x0C, 0x0E, 0x1C and 0x1E.
    return {modifiers, static_cast<std::uint16_t>(modifiers | XCB_MOD_MASK_LOCK),
            static_cast<std::uint16_t>(modifiers | num_lock_),
            static_cast<std::uint16_t>(modifiers | XCB_MOD_MASK_LOCK | num_lock_)};
}

bool GlobalHotkeys::grab(Grab& g) {
    std::vector<std::uint16_t> all = variants(g.modifiers);
    for (std::size_t i = 0; i < all.size(); ++i) {
        int error = x_.check(xcb_grab_key_checked(x_.get(), 1, x_.root(), all[i], g.keycode,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        // A nonzero check result is a refusal of this variant; only variants 0 to i-1 are held at
        // that point.
        if (error == 0) continue;
        // Refused (BadAccess: another client holds it): the variants
        // already taken go back.
        for (std::size_t j = 0; j < i; ++j) xcb_ungrab_key(x_.get(), g.keycode, x_.root(), all[j]);
        xcb_flush(x_.get());
        return false;
    }
    return true;
}

void GlobalHotkeys::release(const Grab& g) {
    for (std::uint16_t m : variants(g.modifiers)) xcb_ungrab_key(x_.get(), g.keycode, x_.root(), m);
}

GlobalHotkeys::Outcome GlobalHotkeys::set(std::string_view message, std::string_view point_ask) {
    for (const Grab& g : grabs_) release(g);
    // The held flags go with the old grabs; the new ones start released.
    grabs_.clear();
    xcb_flush(x_.get());
    Outcome out;
    const std::pair<int, std::string_view> wanted[] = {{kMessageHotkeyId, message},
                                                       {kPointAskHotkeyId, point_ask}};
    for (const auto& [id, text] : wanted) {
        std::optional<Hotkey> key = parse_hotkey(text);
        // Unparsed text, or no symbol table, skips that hotkey: it is neither registered nor
        // listed as taken.
        if (!key || symbols_->table == nullptr) continue;
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
            xcb_key_symbols_get_keycode(symbols_->table, keysym_of(key->key)), &std::free);
        if (codes == nullptr || codes.get()[0] == XCB_NO_SYMBOL) continue;  // no such key on this keyboard
        Grab g;
        g.id = id;
        // Only the first keycode producing the keysym is grabbed.
        g.keycode = codes.get()[0];
        g.modifiers = static_cast<std::uint16_t>((key->ctrl ? XCB_MOD_MASK_CONTROL : 0) |
                                                 (key->alt ? XCB_MOD_MASK_1 : 0) |
                                                 (key->shift ? XCB_MOD_MASK_SHIFT : 0));
        if (grab(g)) {
            grabs_.push_back(g);
            out.any = true;
        } else {
            // A refused hotkey is reported by its label, and the next one is still tried.
            out.taken.push_back(model::hotkey_label(text));
        }
    }
    return out;
}

std::optional<HotkeyPress> GlobalHotkeys::take(const xcb_generic_event_t& event) {
    // The top bit marks events sent by another client; masking it lets those count as well.
    const std::uint8_t type = event.response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return std::nullopt;
    const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
    // Lock bits are dropped, so ctrl+alt+p with NumLock on compares as 0x0C against a grab of
    // 0x0C.
    const std::uint16_t mods = key.state & kModifierBits & ~(XCB_MOD_MASK_LOCK | num_lock_);
    for (Grab& g : grabs_) {
        if (g.keycode != key.detail) continue;
        // A release clears held on every grab of that keycode, so its next press fires; presses
        // while held return nothing.
        if (type == XCB_KEY_RELEASE) {
            g.held = false;
            continue;
        }
        if (mods != g.modifiers || g.held) continue;
        g.held = true;
        return HotkeyPress{g.id, g.keycode};
    }
    return std::nullopt;
}

void watch_key_release(const std::string& display, xcb_keycode_t keycode, std::chrono::milliseconds limit,
                       std::chrono::milliseconds poll) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto x = platform::XcbConnection::open(display);
    if (!x.ok()) return;
    xcb_connection_t* c = (*x)->get();
    for (;;) {
        auto* keys = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
        if (keys == nullptr) return;  // the connection broke
        // The keymap holds one bit per keycode, 8 to a byte: keycode 38 is bit 6 of byte 4.
        const bool down = (keys->keys[keycode / 8] >> (keycode % 8)) & 1;
        std::free(keys);
        // The deadline is checked after a query, so even a zero limit looks once.
        if (!down || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(poll);
    }
}

}  // namespace os
