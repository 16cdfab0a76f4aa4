/*
 * Reads EngineHealth from JSON in two ways: TextRule streams the text through a Pull cursor, and
 * TypeRule walks an already parsed Value tree. Both accept the object form with state and message
 * keys as well as the two-element array form. Both build into a fresh value and assign to out only
 * on success, so a failure leaves out as it was. The two content helpers check the second part
 * against the state: a string for Failed, null for the other three.
 */
#include "model/engine_health.h"

namespace model {

namespace {

using pv::json::Pull;
using pv::json::ReadOptions;
using State = EngineHealth::State;

constexpr std::string_view kExpecting = "adjacently tagged enum EngineHealth";
// Indexed by State, so only the three unit states have a name here. Both content helpers return
// for Failed before they index it.
constexpr std::array<std::string_view, 3> kUnitNames = {"unit variant EngineHealth::Starting",
                                                        "unit variant EngineHealth::Ready",
                                                        "unit variant EngineHealth::Restarting"};

std::string unknown_word(std::string_view word) {
    return pv::json::unknown_variant_text(word, kEngineHealthWords);
}

// The content for a state from a value: null for the first three, a string
// for Failed.
Status content_from_value(State s, const Value& v, EngineHealth& out, const ReadOptions& o) {
    out.state = s;
    if (s == State::Failed) {
        if (!v.is_string()) return pv::json::invalid_type(v, "a string", o);
        out.message = v.as_string();
        return {};
    }
    if (!v.is_null()) return pv::json::invalid_type(v, kUnitNames[static_cast<std::size_t>(s)], o);
    return {};
}

// The streaming counterpart reads the message straight from the cursor. For a unit state, a value
// that is not null makes take_null yield false, which becomes an invalid type naming the unit
// variant.
Status content_from_text(Pull& p, State s, EngineHealth& out, const ReadOptions& o) {
    out.state = s;
    if (s == State::Failed) return pv::json::read_text_value(p, out.message, o);
    auto null = p.take_null();
    if (!null.ok()) return std::move(null).error();
    if (!*null) return p.invalid_type(kUnitNames[static_cast<std::size_t>(s)]);
    return {};
}

}  // namespace

}  // namespace model

namespace pv::json {

using model::EngineHealth;

Status TextRule<EngineHealth>::read(Pull& p, EngineHealth& out, const ReadOptions& o) {
    EngineHealth fresh;
    int c = p.peek_ws();
    if (c == '{') {
        if (auto st = p.enter(); !st.ok()) return st;
        p.bump();
        std::optional<model::State> state;
        // The message key may come before state. Its value is then parsed into a tree here and
        // checked once state arrives.
        std::optional<Value> held;  // a message met before the state
        bool have_message = false;
        bool first = true;
        std::string key;
        for (;;) {
            auto more = p.next_key(first, key);
            if (!more.ok()) return std::move(more).error();
            if (!*more) break;
            // Keys other than state and message are skipped after their colon, value included.
            if (key != "state" && key != "message") {
                if (auto st = p.colon(); !st.ok()) return st;
                if (auto st = p.skip_value(); !st.ok()) return st;
                continue;
            }
            // A repeated state or message key always fails here, whereas TypeRule rejects
            // duplicates only when the options say so.
            if ((key == "state" && state) || (key == "message" && have_message))
                return p.fail("duplicate field `" + key + "`");
            if (auto st = p.colon(); !st.ok()) return st;
            if (key == "state") {
                auto idx = read_word_text(p, model::kEngineHealthWords);
                if (!idx.ok()) return std::move(idx).error();
                state = static_cast<model::State>(*idx);
                // The held tree's positions are not tied to the stream, so it is checked without
                // positions and any error is placed at the cursor, just after the state's word.
                if (held) {
                    ReadOptions unplaced = o;
                    unplaced.positions = false;
                    auto st = model::content_from_value(*state, *held, fresh, unplaced);
                    if (!st.ok()) return Pull::at(std::move(st).error().message, p.pos());
                }
                continue;
            }
            have_message = true;
            if (state) {
                if (auto st = model::content_from_text(p, *state, fresh, o); !st.ok()) return st;
            } else {
                held.emplace();
                if (auto st = p.read_tree(*held); !st.ok()) return st;
            }
        }
        p.bump();
        p.leave();
        if (!state) return p.fail("missing field `state`");
        // Needed when no message came: only the content helpers set fresh.state otherwise, so
        // {"state":"ready"} would stay Starting.
        fresh.state = *state;
        if (*state == model::State::Failed && !have_message) return p.fail("missing field `message`");
        out = std::move(fresh);
        return {};
    }
    // Example: ["failed", "why"] reads the word, then content_from_text takes the string. [] fails
    // with invalid length 0, and ["ready"] with invalid length 1.
    if (c == '[') {
        if (auto st = p.enter(); !st.ok()) return st;
        p.bump();
        bool first = true;
        auto more = p.next_element(first);
        if (!more.ok()) return std::move(more).error();
        if (!*more) return p.fail("invalid length 0, expected " + std::string(model::kExpecting));
        if (p.peek_ws() != '"') return p.invalid_type("variant identifier");
        std::string word;
        if (auto st = p.read_string(word); !st.ok()) return st;
        int i = find_word(word, model::kEngineHealthWords);
        if (i < 0) return p.fail(model::unknown_word(word));
        more = p.next_element(first);
        if (!more.ok()) return std::move(more).error();
        if (!*more) return p.fail("invalid length 1, expected " + std::string(model::kExpecting));
        if (auto st = model::content_from_text(p, static_cast<model::State>(i), fresh, o); !st.ok())
            return st;
        if (auto st = p.end_array(); !st.ok()) return st;
        p.leave();
        out = std::move(fresh);
        return {};
    }
    return p.invalid_type(model::kExpecting);
}

Status TypeRule<EngineHealth>::read(const Value& v, EngineHealth& out, const ReadOptions& o) {
    EngineHealth fresh;
    // Turns a state value into a State. In the object form, state may also be a one-key map such
    // as {"ready": null}, whose value must be null. In the array form, the first element must be a
    // plain string.
    auto word_of = [&](const Value& w, bool allow_map) -> Result<model::State> {
        const Value* name = &w;
        // An object with zero or several members falls through to the string check and fails as
        // "string or map".
        if (allow_map && w.is_object() && w.members().size() == 1) {
            if (!w.members()[0].value.is_null()) return invalid_type(w.members()[0].value, "unit", o);
            const auto& m = w.members()[0];
            int i = find_word(m.key, model::kEngineHealthWords);
            if (i < 0) return located(model::unknown_word(m.key), m.key_pos, o);
            return static_cast<model::State>(i);
        }
        if (!name->is_string())
            return invalid_type(*name, allow_map ? "string or map" : "variant identifier", o);
        int i = find_word(name->as_string(), model::kEngineHealthWords);
        if (i < 0) return located(model::unknown_word(name->as_string()), name->pos(), o);
        return static_cast<model::State>(i);
    };
    if (v.is_object()) {
        const Value* state = nullptr;
        const Value* message = nullptr;
        for (const auto& m : v.members()) {
            // With duplicates allowed, the last occurrence of each key wins.
            const Value** slot = m.key == "state" ? &state : m.key == "message" ? &message : nullptr;
            if (!slot) continue;
            if (*slot && o.duplicates == Duplicates::reject) return duplicate_field(m.key, m.key_pos, o);
            *slot = &m.value;
        }
        if (!state) return missing_field("state", v.pos(), o);
        auto s = word_of(*state, true);
        if (!s.ok()) return std::move(s).error();
        // A message beside a unit state must be null. A Failed state without a message fails, yet
        // {"state":"ready"} reads fine.
        if (message) {
            if (auto st = model::content_from_value(*s, *message, fresh, o); !st.ok()) return st;
        } else if (*s == model::State::Failed) {
            return missing_field("message", v.pos(), o);
        }
        fresh.state = *s;
        out = std::move(fresh);
        return {};
    }
    if (v.is_array()) {
        // The array must hold exactly the word and its content, so a length of 1 or 3 fails with
        // the length named.
        if (v.items().size() != 2)
            return located("invalid length " + std::to_string(v.items().size()) + ", expected " +
                               std::string(model::kExpecting),
                           v.pos(), o);
        auto s = word_of(v.items()[0], false);
        if (!s.ok()) return std::move(s).error();
        if (auto st = model::content_from_value(*s, v.items()[1], fresh, o); !st.ok()) return st;
        out = std::move(fresh);
        return {};
    }
    return invalid_type(v, model::kExpecting, o);
}

}  // namespace pv::json
