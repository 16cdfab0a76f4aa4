/*
 * Checks a routine draft rule by rule, in a fixed order. It returns the message of the first rule
 * that fails, or the draft's time zone when every rule holds. occurrence_at takes that zone and
 * first lets cadence_excludes drop the date. It then turns the local date and the draft's hour and
 * minute into a UTC instant through the zone's offset rules, dropping local times the clock skips.
 */
#include "routines/draft_check.h"

#include <filesystem>
#include <system_error>

#include "common/utf8.h"
#include "model/time.h"
#include "models/model_list.h"

namespace routines {

namespace {

// Control characters: C0 other than tab and line feed, DEL and C1.
bool is_control(char32_t c) { return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F); }

// At most `limit` code points and no control character. A byte that starts
// no well-formed sequence counts as one character.
bool fits(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const pv::Utf8Char ch = pv::decode_utf8_at(text, pos);
        // A byte that starts no well-formed sequence is never treated as a control character. It
        // counts as one character and decoding moves past it.
        if (ch.code != pv::kInvalidCodePoint && is_control(ch.code)) return false;
        // The count stops as soon as it passes the limit, so a 120-character name fits and a
        // 121-character one does not.
        if (++count > limit) return false;
        pos += ch.size;
    }
    return true;
}

bool existing_folder(const std::string& cwd) {
    // Relative paths are refused before the file system is asked. Through ec, a failed
    // is_directory call reads as false rather than throwing.
    if (cwd.empty() || cwd.front() != '/') return false;
    std::error_code ec;
    return std::filesystem::is_directory(cwd, ec);
}

bool is_routine_kind(model::AgentKind kind) {
    return kind == model::AgentKind::Claude || kind == model::AgentKind::Codex ||
           kind == model::AgentKind::Vesmark;
}

pv::Error refuse(std::string_view text) { return pv::Error(std::string(text)); }

}  // namespace

const date::time_zone* find_zone(std::string_view name) {
    if (name.empty() || name == "localtime") return nullptr;
    try {
        const date::time_zone* zone = date::locate_zone(name);
        // locate_zone throws for unknown names and resolves a link to its target zone. Comparing
        // the names turns such an alias into null, so only a name spelt as a zone itself passes.
        return zone->name() == name ? zone : nullptr;
    } catch (...) {
        return nullptr;
    }
}

pv::Result<const date::time_zone*> validate_draft(const model::Draft& d) {
    if (!fits(d.name, kMaxNameChars)) return refuse(kNameText);
    if (!fits(d.prompt, kMaxTaskChars)) return refuse(kTaskText);
    if (!fits(d.preferences, kMaxPreferencesChars)) return refuse(kPreferencesText);
    // All-white-space names or tasks pass the length rules and are caught here. An over-long one
    // gets its length message first.
    if (model::trim_white_space(d.name).empty() || model::trim_white_space(d.prompt).empty())
        return refuse(kBlankText);
    if (!existing_folder(d.cwd)) return refuse(kFolderText);
    if (d.hour > 23 || d.minute > 59 || d.weekday > 6) return refuse(kTimeText);
    if (d.cadence != "daily" && d.cadence != "weekdays" && d.cadence != "weekly") return refuse(kCadenceText);
    if (!is_routine_kind(d.kind)) return refuse(kKindText);
    if (d.model && !models::valid_model_id(*d.model)) return refuse(kModelText);
    const date::time_zone* zone = find_zone(d.timezone);
    if (!zone) return refuse(kZoneText);
    return zone;
}

bool cadence_excludes(const model::Draft& d, date::local_days day) {
    // iso_encoding gives 1 for Monday through 7 for Sunday. Subtracting one matches the 0 to 6
    // range that validate_draft allows for d.weekday.
    const unsigned weekday = date::weekday(day).iso_encoding() - 1;  // 0 Monday .. 6 Sunday
    if (d.cadence == "weekly") return weekday != d.weekday;
    if (d.cadence == "weekdays") return weekday >= 5;
    return false;
}

std::optional<Instant> occurrence_at(const model::Draft& d, const date::time_zone* zone,
                                     date::local_days day) {
    if (cadence_excludes(d, day)) return std::nullopt;
    // The range is checked again, so a draft that skipped validate_draft cannot build an
    // out-of-range local time.
    if (d.hour >= 24 || d.minute >= 60) return std::nullopt;
    const date::local_seconds local = day + std::chrono::hours(d.hour) + std::chrono::minutes(d.minute);
    const date::local_info info = zone->get_info(local);
    // For example, 02:30 on a spring-forward night in America/New_York does not exist on the local
    // clock, so none is returned. 01:30 on the fall-back night is ambiguous: the first offset is
    // -4h, giving 05:30 UTC, the earlier of the two instants.
    if (info.result == date::local_info::nonexistent) return std::nullopt;
    // Unique or repeated: `first` is the earlier of the two offsets in force.
    return Instant(date::sys_seconds(local.time_since_epoch() - info.first.offset));
}

}  // namespace routines
