// Unit enums and Turns. AgentState reads every word it does not know as
// unknown; the other enums refuse such words with their list of words.
#include "model/enums.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json/reader.h"
#include "model/agents/turns.h"

namespace {

// want is compared with model::word of the value read, and error is compared exactly.
struct Row {
    const char* name;
    const char* json;
    const char* want;  // the word read; nullptr: the read fails
    const char* error;
};

// Reads the row as enum E through from_value, which takes a word or a one-key map, and checks the
// word or the error text. For object inputs, from_single_key_map must succeed or fail alike and,
// when both succeed, give the same value.
template <class E>
void check(const Row& row) {
    SCOPED_TRACE(row.name);
    auto v = pv::json::parse(row.json);
    ASSERT_TRUE(v.ok()) << v.error().message;
    auto e = model::from_value<E>(*v);
    if (row.want) {
        ASSERT_TRUE(e.ok()) << e.error().message;
        EXPECT_EQ(model::word(*e), row.want);
    } else {
        ASSERT_FALSE(e.ok());
        EXPECT_EQ(e.error().message, row.error);
    }
    // The object form alone takes the same objects.
    if (v->is_object()) {
        auto m = model::from_single_key_map<E>(*v);
        EXPECT_EQ(m.ok(), e.ok());
        if (m.ok() && e.ok()) {
            EXPECT_EQ(*m, *e);
        }
    }
}

// AgentState folds any unknown word, a wrongly cased one or the empty string into unknown in
// either form, yet the shape stays strict. The map needs exactly one key whose value is null, and
// null, numbers, booleans and arrays fail.
TEST(Enums, AgentState) {
    static const Row rows[] = {
        {"state-1.1", R"("working")", "working", nullptr},
        {"state-1.2", R"("waiting")", "waiting", nullptr},
        {"state-1.3", R"("idle")", "idle", nullptr},
        {"state-1.4", R"("needs_input")", "needs_input", nullptr},
        {"state-1.5", R"("unknown")", "unknown", nullptr},
        {"state-1.6", R"("Working")", "unknown", nullptr},
        {"state-1.7", R"("blocked")", "unknown", nullptr},
        {"state-1.8", R"("")", "unknown", nullptr},
        {"state-1.9", R"({"idle": null})", "idle", nullptr},
        {"state-1.10", R"({"busy": null})", "unknown", nullptr},
        {"state-1.11", R"({"": null})", "unknown", nullptr},
        {"state-2.1", R"({"idle": 1})", nullptr, "invalid type: integer `1`, expected unit"},
        {"state-2.2", R"({"idle": {}})", nullptr, "invalid type: map, expected unit"},
        {"state-2.3", R"({"idle": "x"})", nullptr, R"(invalid type: string "x", expected unit)"},
        {"state-2.4", "{}", nullptr, "invalid value: map, expected map with a single key"},
        {"state-2.5", R"({"idle": null, "working": null})", nullptr,
         "invalid value: map, expected map with a single key"},
        {"state-2.6", "null", nullptr, "invalid type: null, expected string or map"},
        {"state-2.7", "3", nullptr, "invalid type: integer `3`, expected string or map"},
        {"state-2.8", "true", nullptr, "invalid type: boolean `true`, expected string or map"},
        {"state-2.9", R"(["idle"])", nullptr, "invalid type: sequence, expected string or map"},
    };
    for (const auto& row : rows) check<model::AgentState>(row);
    // variant_name gives the enumerator's own name, NeedsInput, not the word needs_input.
    EXPECT_EQ(model::variant_name(model::AgentState::NeedsInput), "NeedsInput");
    // For AgentState an unknown word falls back to Unknown instead of failing.
    EXPECT_EQ(model::variant_from_string<model::AgentState>("nope"), model::AgentState::Unknown);
}

// Edge, Fix, Role and HarnessState: exact words only, in both forms.
TEST(Enums, ClosedEnums) {
    static const Row edge[] = {
        {"edge-1.1", R"("left")", "left", nullptr},
        {"edge-1.2", R"({"right": null})", "right", nullptr},
        {"edge-2.1", R"("Right")", nullptr, "unknown variant `Right`, expected `left` or `right`"},
        {"edge-2.2", R"({"top": null})", nullptr, "unknown variant `top`, expected `left` or `right`"},
        {"edge-2.3", "null", nullptr, "invalid type: null, expected string or map"},
    };
    for (const auto& row : edge) check<model::Edge>(row);

    static const Row fix[] = {
        {"fix-1.1", R"("editKey")", "editKey", nullptr},
        {"fix-1.2", R"({"useVesmark": null})", "useVesmark", nullptr},
        {"fix-2.1", R"("edit_key")", nullptr,
         "unknown variant `edit_key`, expected one of `editKey`, `openSettings`, `useVesmark`"},
        {"fix-2.2", R"({"openSettings": false})", nullptr, "invalid type: boolean `false`, expected unit"},
    };
    for (const auto& row : fix) check<model::Fix>(row);

    static const Row role[] = {
        {"role-1.1", R"("tool")", "tool", nullptr},
        {"role-1.2", R"({"user": null})", "user", nullptr},
        {"role-2.1", R"("assistant")", nullptr,
         "unknown variant `assistant`, expected one of `user`, `agent`, `tool`"},
        {"role-2.2", R"({"system": null})", nullptr,
         "unknown variant `system`, expected one of `user`, `agent`, `tool`"},
        {"role-2.3", "{}", nullptr, "invalid value: map, expected map with a single key"},
    };
    for (const auto& row : role) check<model::Role>(row);

    static const Row harness[] = {
        {"harness-1.1", R"("installing")", "installing", nullptr},
        {"harness-1.2", R"({"failed": null})", "failed", nullptr},
        {"harness-2.1", R"("unknown")", nullptr,
         "unknown variant `unknown`, expected one of `missing`, `installing`, `ready`, `failed`"},
        {"harness-2.2", "2", nullptr, "invalid type: integer `2`, expected string or map"},
    };
    for (const auto& row : harness) check<model::HarnessState>(row);

    // For Role, variant_from_string is exact: Agent in capitals gives nullopt, unlike the
    // AgentState fallback.
    EXPECT_EQ(model::variant_from_string<model::Role>("agent"), model::Role::Agent);
    EXPECT_EQ(model::variant_from_string<model::Role>("Agent"), std::nullopt);
}

// Turns reads seen and dismissed as sets, so turns-1.2 gives a@1|b@2 from a@1, a@1, b@2 because
// duplicates collapse. Other keys, last_keys among them, are skipped, and the array form is seen
// then dismissed.
TEST(Enums, Turns) {
    struct TurnsRow {
        const char* name;
        const char* json;
        const char* want;  // "seen|...;dismissed|..." in set order; nullptr: fails
        const char* error;
    };
    static const TurnsRow rows[] = {
        {"turns-1.1", "{}", ";", nullptr},
        {"turns-1.2", R"({"seen": ["a@1", "a@1", "b@2"]})", "a@1|b@2;", nullptr},
        {"turns-1.3", R"({"dismissed": ["x@0"], "seen": [], "last_keys": ["k"], "more": {}})", ";x@0",
         nullptr},
        {"turns-1.4", R"([["s@1"], ["d@2"]])", "s@1;d@2", nullptr},
        {"turns-1.5", "[]", ";", nullptr},
        {"turns-2.1", R"({"dismissed": null})", nullptr, "invalid type: null, expected a sequence"},
        {"turns-2.2", R"({"seen": ["a", 5]})", nullptr, "invalid type: integer `5`, expected a string"},
        {"turns-2.3", R"({"seen": "a@1"})", nullptr, R"(invalid type: string "a@1", expected a sequence)"},
        {"turns-2.4", "null", nullptr, "invalid type: null, expected struct Turns"},
        {"turns-2.5", R"([[], [], []])", nullptr, "invalid length 3, expected fewer elements in array"},
    };
    // Joins a set with | in the set's own iteration order, which the rows rely on.
    auto join = [](const model::TextSet& set) {
        std::string out;
        for (const auto& t : set) out += (out.empty() ? "" : "|") + t;
        return out;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.json);
        ASSERT_TRUE(v.ok());
        auto t = model::Turns::deserialize_value(*v);
        if (row.want) {
            ASSERT_TRUE(t.ok()) << t.error().message;
            EXPECT_EQ(join(t->seen) + ";" + join(t->dismissed), row.want);
            // In every row last_keys and primed come out empty and false. Even turns-1.3, which
            // sends last_keys, reads them that way.
            EXPECT_TRUE(t->last_keys.empty());
            EXPECT_FALSE(t->primed);
        } else {
            ASSERT_FALSE(t.ok());
            EXPECT_EQ(t.error().message, row.error);
        }
    }
}

}  // namespace
