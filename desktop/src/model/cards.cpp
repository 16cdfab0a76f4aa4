/*
 * Gives the card records their JSON tables, writes a CardAnswer back, and reads the launch list of
 * a cards event. launches_from_event reads the whole list in one go with the live rules, minus
 * echoed strings. When that fails, it re-reads each launch, and then each card of the first bad
 * launch, only to name the culprit in a debug line; it then returns an empty list.
 * waiting_card_agents reads such a list to collect the agents whose launch holds a waiting card.
 */
#include "model/cards.h"

#include <algorithm>

#include "model/debug_log.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<Step>& Step::json_table() {
    // Every key is defaulted: a missing id or title reads as empty text, a missing done as false.
    static const Table<Step> t{"struct Step",
                               {
                                   field<&Step::id>("id", Need::defaulted),
                                   field<&Step::title>("title", Need::defaulted),
                                   field<&Step::done>("done", Need::defaulted),
                               }};
    return t;
}

const Table<CardFile>& CardFile::json_table() {
    static const Table<CardFile> t{"struct CardFile",
                                   {
                                       field<&CardFile::path>("path", Need::defaulted),
                                       field<&CardFile::name>("name", Need::defaulted),
                                       field<&CardFile::folder>("folder", Need::defaulted),
                                   }};
    return t;
}

Result<std::optional<std::vector<CardFile>>> CardFile::deserialize_option_vec(std::string_view text) {
    // Reads straight from text rather than from a parsed Value.
    return read_text_option<std::vector<CardFile>>(text);
}

const Table<CardAnswer>& CardAnswer::json_table() {
    // The array form is the one place where every element must be given.
    static const Table<CardAnswer> t{"struct CardAnswer",
                                     {
                                         field<&CardAnswer::choice>("choice", Need::optional),
                                         field<&CardAnswer::text>("text", Need::optional),
                                         field<&CardAnswer::done>("done", Need::optional),
                                     },
                                     /*array_needs_all=*/true};
    return t;
}

pv::json::Sorted CardAnswer::to_value() const {
    // Only the members that are set are written. For example, done=false with text "later" gives
    // {"done":false,"text":"later"}, with "done" first in byte order, and choice "yes" alone gives
    // {"choice":"yes"}.
    pv::json::Sorted out = pv::json::Sorted::object();
    if (choice) out["choice"] = *choice;
    if (text) out["text"] = *text;
    if (done) out["done"] = *done;
    return out;
}

const Table<Card>& Card::json_table() {
    // The wire keys are camelCase where the members are not (createdAt, resolvedAt). kind and
    // state are read as plain text, so an unknown word never fails a card, and routine is kept as
    // an unread Value.
    static const Table<Card> t{"struct Card",
                               {
                                   field<&Card::id>("id", Need::defaulted),
                                   field<&Card::kind>("kind", Need::defaulted),
                                   field<&Card::state>("state", Need::defaulted),
                                   field<&Card::revision>("revision", Need::defaulted),
                                   field<&Card::created_at>("createdAt", Need::defaulted),
                                   field<&Card::resolved_at>("resolvedAt", Need::optional),
                                   field<&Card::answer>("answer", Need::optional),
                                   field<&Card::question>("question", Need::optional),
                                   field<&Card::details>("details", Need::optional),
                                   field<&Card::options>("options", Need::optional),
                                   field<&Card::reason>("reason", Need::optional),
                                   field<&Card::step>("step", Need::optional),
                                   field<&Card::why>("why", Need::optional),
                                   field<&Card::instructions>("instructions", Need::optional),
                                   field<&Card::url>("url", Need::optional),
                                   field<&Card::guide>("guide", Need::defaulted),
                                   field<&Card::routine>("routine", Need::optional),
                                   field<&Card::summary>("summary", Need::optional),
                                   field<&Card::outcome>("outcome", Need::optional),
                                   field<&Card::files>("files", Need::optional),
                               }};
    return t;
}

const Table<CardLaunch>& CardLaunch::json_table() {
    // Cards are read through Card's table, so one card that does not read fails its whole launch.
    // agentId, createdAt and endedAt use camelCase keys.
    static const Table<CardLaunch> t{"struct CardLaunch",
                                     {
                                         field<&CardLaunch::id>("id", Need::defaulted),
                                         field<&CardLaunch::kind>("kind", Need::defaulted),
                                         field<&CardLaunch::cwd>("cwd", Need::defaulted),
                                         field<&CardLaunch::title>("title", Need::defaulted),
                                         field<&CardLaunch::agent_id>("agentId", Need::optional),
                                         field<&CardLaunch::tools>("tools", Need::defaulted),
                                         field<&CardLaunch::created_at>("createdAt", Need::defaulted),
                                         field<&CardLaunch::ended_at>("endedAt", Need::optional),
                                         field<&CardLaunch::status>("status", Need::optional),
                                         field<&CardLaunch::steps>("steps", Need::defaulted),
                                         field<&CardLaunch::cards>("cards", Need::defaulted),
                                     }};
    return t;
}

// ---------------------------------------------------------------------------
// The launch list of a cards event

namespace {

// The live rules, with errors that never repeat a string of the input: their
// text goes to the debug log.
constexpr pv::json::ReadOptions kQuietLiveRules = [] {
    // A copy of kLiveRules with echo_strings off, so the error text that reaches the debug log
    // repeats no string from the input.
    auto o = kLiveRules;
    o.echo_strings = false;
    return o;
}();

// An id as a debug line names it: itself when it looks like an id the engine
// issues (at most 64 letters, digits, '.', '_', ':' or '-'), else its length.
std::string shown_id(const Value& record) {
    // A record that is not an object, or that has no string id, is named "no id".
    const Value* id = record.is_object() ? record.find_last("id") : nullptr;
    if (id == nullptr || !id->is_string()) return "no id";
    const std::string& s = id->as_string();
    constexpr std::size_t kMaxShown = 64;
    // Length is counted in bytes, and any byte outside the listed characters fails the check. For
    // example, "l-7" shows as "id l-7", while an id of 65 characters shows as "id of 65 bytes".
    bool plain = !s.empty() && s.size() <= kMaxShown && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == ':' || c == '-';
    });
    if (plain) return "id " + s;
    return "id of " + std::to_string(s.size()) + " bytes";
}

// "launch 2 of 3 (id l-7), card 1 of 4 (id c-2): <fault>": the first launch
// that does not read and, when the fault lies in one of its cards, that card.
std::string where_list_fails(const Value& list, const std::string& fault) {
    // A list that is not an array cannot be placed any further, so the fault is given as is.
    if (!list.is_array()) return "the launch list does not read: " + fault;
    const auto& launches = list.items();
    for (std::size_t i = 0; i < launches.size(); ++i) {
        // Each launch is re-read alone under the same rules. The search stops at the first one
        // that fails, counted from 1.
        if (pv::json::read<CardLaunch>(launches[i], kQuietLiveRules).ok()) continue;
        std::string where = "launch " + std::to_string(i + 1) + " of " + std::to_string(launches.size()) +
                            " (" + shown_id(launches[i]) + ")";
        const Value* cards = launches[i].is_object() ? launches[i].find_last("cards") : nullptr;
        // Cards are examined only when they form an array. Otherwise the fault lies in the
        // launch's own fields, and no card is named.
        if (cards != nullptr && cards->is_array()) {
            const auto& items = cards->items();
            for (std::size_t c = 0; c < items.size(); ++c) {
                // The first card that fails alone is named, and the rest are not tried.
                if (pv::json::read<Card>(items[c], kQuietLiveRules).ok()) continue;
                where += ", card " + std::to_string(c + 1) + " of " + std::to_string(items.size()) + " (" +
                         shown_id(items[c]) + ")";
                break;
            }
        }
        return where + ": " + fault;
    }
    // Reached when every launch reads on its own, so the fault cannot be tied to one launch and is
    // given without a place.
    return fault;
}

}  // namespace

std::vector<CardLaunch> launches_from_event(const Value& cards_event) {
    // A null Value with static lifetime, so that list can refer to it when the event is not an
    // object or has no "launches".
    static const Value kMissing;  // null
    const Value* member = cards_event.is_object() ? cards_event.find_last("launches") : nullptr;
    const Value& list = member != nullptr ? *member : kMissing;
    // The whole list is read at once: one bad launch or card fails it all.
    auto launches = pv::json::read<std::vector<CardLaunch>>(list, kQuietLiveRules);
    if (launches.ok()) return std::move(*launches);
    // One bad card empties the whole list; say where, so the cause can be found.
    if (debug_enabled())
        debug_line("cards: no launches shown: " + where_list_fails(list, launches.error().message));
    return {};
}

TextSet waiting_card_agents(std::span<const CardLaunch> launches) {
    TextSet agents;
    for (const auto& launch : launches) {
        // A launch without agent_id adds nothing, however many of its cards wait.
        if (!launch.agent_id) continue;
        // Only a card whose state is exactly "waiting" counts; "shown" and the other states do
        // not.
        if (std::any_of(launch.cards.begin(), launch.cards.end(), [](const Card& c) { return c.waiting(); }))
            agents.insert(*launch.agent_id);
    }
    return agents;
}

}  // namespace model
