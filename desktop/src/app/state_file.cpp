/*
 * Loads prefs and conversation turns from the state file and writes them back with an atomic write
 * as compact JSON. When the state file cannot be read as UTF-8 within 64 MiB, prefs are seeded
 * from an older settings file instead. If that file is also absent or unusable, the defaults are
 * used.
 */
#include "app/state_file.h"

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/whole_file.h"
#include "model/settings.h"
#include "os/write_atomic.h"

namespace app {

namespace fs = std::filesystem;
using pv::json::Value;

namespace {

// The size limit of pyrvane-state.json, with its conversations.
constexpr std::uint64_t kMaxStateFileBytes = 64 * 1024 * 1024;

// The whole file as UTF-8 text, or none.
std::optional<std::string> read_text_file(const fs::path& path) {
    auto text = pv::read_whole_file(path, kMaxStateFileBytes);
    // Both a read error and text that is not valid UTF-8 count as having no file.
    if (!text.ok() || !pv::json::valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

// The member's value (the last one when the key repeats), or null.
const Value& member_or_null(const Value& object, std::string_view key) {
    // A static null lets the function return a reference that stays valid after the call.
    static const Value kNull;
    if (!object.is_object()) return kNull;
    const Value* v = object.find_last(key);
    return v ? *v : kNull;
}

}  // namespace

SavedState read_state_text(std::string_view text) {
    auto parsed = pv::json::parse(text);
    // Text that does not parse becomes a null root, so both members read as null.
    Value root = parsed.ok() ? std::move(*parsed) : Value();
    SavedState out;
    // Each part is taken only when its deserialization succeeds; otherwise it keeps its
    // default-constructed value.
    if (auto prefs = model::Prefs::deserialize_value(member_or_null(root, "prefs")); prefs.ok())
        out.prefs = std::move(*prefs);
    // Unknown hotkeys are reset on every load, whether the prefs were read or defaulted.
    out.prefs.reset_unknown_hotkeys();
    if (auto turns = model::Turns::deserialize_value(member_or_null(root, "turns")); turns.ok())
        out.turns = std::move(*turns);
    return out;
}

model::Prefs seed_prefs(std::optional<std::string_view> settings_text) {
    if (!settings_text) return model::Prefs::default_prefs();
    auto parsed = pv::json::parse(*settings_text);
    // Settings without a welcome_seen member are not used for seeding.
    if (!parsed.ok() || !parsed->is_object() || parsed->find("welcome_seen") == nullptr)
        return model::Prefs::default_prefs();
    auto settings = model::Settings::deserialize_value(*parsed);
    if (!settings.ok()) return model::Prefs::default_prefs();
    return model::Prefs::seeded_from(*settings);
}

SavedState load_state(const fs::path& state_path, const fs::path& settings_path) {
    // A readable state file is used even when its JSON is broken. The settings file is consulted
    // only when the state file cannot be read at all.
    if (auto text = read_text_file(state_path)) return read_state_text(*text);
    auto settings = read_text_file(settings_path);
    SavedState out;
    out.prefs = seed_prefs(settings ? std::optional<std::string_view>(*settings) : std::nullopt);
    return out;
}

std::string state_text(const model::Prefs& prefs, const model::Turns& turns) {
    // Sorted keys make the output stable, so the same prefs and turns always give the same text.
    return pv::json::compact(pv::json::Sorted{{"prefs", prefs.to_value()}, {"turns", turns.to_value()}});
}

pv::Status write_state(const fs::path& state_path, const model::Prefs& prefs, const model::Turns& turns) {
    return os::write_atomic(state_path, state_text(prefs, turns));
}

}  // namespace app
