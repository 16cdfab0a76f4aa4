/*
 * Reads the account records from JSON. Account, AccountState and OwnKeyState each build their
 * field table once as a function-local static and return it by reference. KeyStatus is read by two
 * readers, one for a parsed Value and one pulling from text. Both first split off the "state" tag
 * with kKeyStatusSpec, then share key_status_from. That function reads the saved variant's fields
 * through saved_table and requires every other variant to carry none.
 */
#include "model/account_state.h"

#include "model/tagged.h"

namespace model {

using pv::json::custom;
using pv::json::field;
using pv::json::Table;

const Table<Account>& Account::json_table() {
    static const Table<Account> t{"struct Account", {field<&Account::email>("email", Need::defaulted)}};
    return t;
}

const Table<AccountState>& AccountState::json_table() {
    static const Table<AccountState> t{"struct AccountState",
                                       {
                                           field<&AccountState::signed_in>("signed_in", Need::optional),
                                           field<&AccountState::pending>("pending", Need::defaulted),
                                           field<&AccountState::error>("error", Need::optional),
                                       }};
    return t;
}

// A string is the provider's word; an object must have exactly one key that is the word, with a
// value of null or {}. Example: {"w": {}} reads as w, {"w": 1} fails as not a unit, and a two-key
// map fails outright.
Status provider_from_content(const Value& v, Provider& out, const pv::json::ReadOptions& o) {
    auto name = [&](std::string_view word, pv::json::Pos pos) -> Status {
        // The word's position in kProviderWords becomes the enum value; an unknown word is
        // reported at pos, with the known words.
        int i = pv::json::find_word(word, kProviderWords);
        if (i < 0) return pv::json::unknown_variant(word, kProviderWords, o, pos);
        out = static_cast<Provider>(i);
        return {};
    };
    if (v.is_string()) return name(v.as_string(), v.pos());
    if (v.is_object()) {
        if (v.members().size() != 1)
            return pv::json::located("invalid value: map, expected map with a single key", v.pos(), o);
        const auto& m = v.members()[0];
        // Unit is worked out first, but the key is checked before it, so an unknown word is
        // reported ahead of a bad value.
        bool unit = m.value.is_null() || (m.value.is_object() && m.value.members().empty());
        if (auto st = name(m.key, m.key_pos); !st.ok()) return st;
        if (!unit) return pv::json::invalid_type(m.value, "unit", o);
        return {};
    }
    return pv::json::invalid_type(v, "string or map", o);
}

// Adapts provider_from_content to the custom field reader's signature on KeyStatus.
static Status read_provider(const Value& v, KeyStatus& out, const pv::json::ReadOptions& o) {
    return provider_from_content(v, out.provider, o);
}

const Table<KeyStatus>& KeyStatus::saved_table() {
    static const Table<KeyStatus> t{"struct variant KeyStatus::Saved",
                                    {
                                        custom<KeyStatus, read_provider>("provider"),
                                        field<&KeyStatus::ending>("ending"),
                                        field<&KeyStatus::model>("model"),
                                    }};
    return t;
}

const Table<OwnKeyState>& OwnKeyState::json_table() {
    static const Table<OwnKeyState> t{"struct OwnKeyState",
                                      {
                                          field<&OwnKeyState::status>("status", Need::defaulted),
                                          field<&OwnKeyState::busy>("busy", Need::defaulted),
                                          field<&OwnKeyState::error>("error", Need::optional),
                                      }};
    return t;
}

namespace {

// The tag member is "state", and a variant's number is its position in kKeyStatusWords.
const TaggedForm kKeyStatusSpec{"internally tagged enum KeyStatus", "state", kKeyStatusWords};

Status key_status_from(const TaggedContent& c, KeyStatus& out, const pv::json::ReadOptions& o) {
    // Works on a fresh value, so out is left untouched when reading fails.
    KeyStatus fresh;
    // The tag's index follows kKeyStatusWords, which is listed in State order, so the cast lands
    // on the matching state.
    fresh.state = static_cast<KeyStatus::State>(c.variant);
    if (fresh.state == KeyStatus::State::Saved) {
        const auto& t = KeyStatus::saved_table();
        if (auto st = read_variant_fields(c, t.name, t.fields, &fresh, o); !st.ok()) return st;
    } else if (auto st = read_unit_variant(c, o); !st.ok()) {
        return st;
    }
    out = std::move(fresh);
    return {};
}

}  // namespace

}  // namespace model

namespace pv::json {

// Reads a parsed Value: a failed tag split is returned as is; otherwise key_status_from decides.
Status TypeRule<model::KeyStatus>::read(const Value& v, model::KeyStatus& out, const ReadOptions& o) {
    auto c = model::tagged_from_value(v, model::kKeyStatusSpec, o);
    if (!c.ok()) return std::move(c).error();
    return model::key_status_from(*c, out, o);
}

// The same for streamed text, through pull_tagged.
Status TextRule<model::KeyStatus>::read(Pull& p, model::KeyStatus& out, const ReadOptions& o) {
    auto c = model::pull_tagged(p, model::kKeyStatusSpec);
    if (!c.ok()) return std::move(c).error();
    return model::key_status_from(*c, out, o);
}

}  // namespace pv::json
