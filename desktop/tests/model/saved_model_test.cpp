// The root of a saved view model read straight from JSON text: the fixture
// document, its inputs, the root Model, the view state and the screen
// records they hold. A row gives the text and either an edit of the record's
// defaults that gives the expected record, or the exact failure with its
// line and column.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json/writer.h"
#include "model/fixture.h"
#include "model/read_rules.h"
#include "model/support.h"

namespace {

using model::read_text;

// One case for check_rows, which reads text into T. An empty want marks a row that must fail.
template <class T>
struct Row {
    const char* name;
    std::string text;
    std::function<void(T&)> want;  // edits the default record; empty when the read fails
    // The exact expected message, including its line and column. It is only read when want is
    // empty.
    const char* error;
};

// ---------------------------------------------------------------------------
// One line per record, every field that a row can change

std::string opt(const std::optional<std::string>& s) { return s ? "'" + *s + "'" : "-"; }
// Prints one character per bool, so several flags can sit side by side, as in "10".
std::string flag(bool b) { return b ? "1" : "0"; }
// Turns a literal JSON string into a value tree for rows whose expected fields hold raw JSON.
pv::json::Value value(const char* text) { return *model::parse_text(text); }
// Sorts object keys before printing, so two trees that differ only in key order print the same.
std::string raw(const pv::json::Value& v) { return pv::json::compact(pv::json::to_sorted(v)); }
// Puts a comma after every item. {"a","b"} prints "[a,b,]" and an empty container prints "[]".
template <class C>
std::string list(const C& items) {
    std::string out = "[";
    for (const auto& s : items) out += s + ",";
    return out + "]";
}

std::string describe(const model::Inbox& i) { return "inbox " + list(i.fresh) + list(i.earlier); }

// The enum's numeric value indexes the word table directly.
std::string describe(const model::Capture& c) {
    return std::string(model::kCaptureWords[static_cast<std::size_t>(c.state)]) + ":" + c.path + ":" +
           c.message;
}

// installed prints "-" when absent and "[]" when present but empty, so row ns-1.3 can tell the two
// apart.
std::string describe(const model::NewSessionModel& n) {
    std::string out = "installed=" + (n.installed ? list(*n.installed) : std::string("-"));
    out += " signed_in=" + list(n.signed_in) + " never=" + list(n.never_set_up);
    out += " in_app=" + flag(n.in_pyrvane_available) + " models={";
    for (const auto& [kind, l] : n.models) out += kind + ":" + model_test::dump(l) + ";";
    out += "} folders=" + list(n.folders);
    out += " task_app=" + (n.task_app ? model_test::dump(*n.task_app) : std::string("-"));
    out += " shot=" + describe(n.screenshot) + " launching=" + flag(n.launching) +
           " error=" + opt(n.launch_error);
    return out;
}

std::string describe(const model::AssistantModel& a) {
    std::string out = "turns=[";
    for (const auto& t : a.turns) out += model_test::dump(t) + ";";
    out += "] asking=" + flag(a.asking);
    out += " pending=" + (a.pending_task ? model_test::dump(*a.pending_task) : std::string("-"));
    out += " conversations=[";
    for (const auto& c : a.conversations) out += model_test::dump(c) + ";";
    out += "] instead=" + flag(a.ask_pyrvane_instead);
    out += " watched=" + (a.watched ? model_test::dump(*a.watched) : std::string("-"));
    out += " attachments=" + list(a.attachments) + " problem=" + opt(a.attach_problem);
    return out;
}

// The phase enum indexes kPointAskPhaseWords, the same way Capture uses kCaptureWords.
std::string describe(const model::PointAskModel& p) {
    std::string out = std::string(model::kPointAskPhaseWords[static_cast<std::size_t>(p.phase)]);
    out += " shot=" + describe(p.screenshot);
    out += " context=" + (p.context ? model_test::dump(*p.context) : std::string("-"));
    out += " recipient=" + opt(p.recipient) + " turns=[";
    for (const auto& t : p.turns) out += model_test::dump(t) + ";";
    out += "] " + flag(p.asking) + flag(p.sending) + flag(p.listening) + " problem=" + opt(p.problem);
    return out;
}

// Rows compare Model through this one line only, so a field it leaves out cannot make a row fail.
// account, own_key and caps are reduced to "equal to the default", and the three bookkeeping
// containers are reduced to their combined size.
std::string describe(const model::Model& m) {
    std::string out = flag(m.control_held) + flag(m.control_sending) + " msg=" + opt(m.control_message);
    out += " guide=" + (m.guide ? raw(*m.guide) : std::string("-")) + " routines=[";
    for (const auto& r : m.routines) out += raw(r) + ",";
    out += "] routine_error=" + opt(m.routine_error) + " pending=";
    out += m.routine_pending ? m.routine_pending->first + "/" + flag(m.routine_pending->second) : "-";
    out += " panel=" + (m.panel ? std::string(model::kViewWords[static_cast<std::size_t>(*m.panel)]) : "-");
    out += " agents=[";
    for (const auto& a : m.agents) out += model_test::dump(a) + ";";
    out += "] " + describe(m.inbox);
    out += " chat=" + (m.chat ? model_test::dump(*m.chat) : std::string("-"));
    out += " preview=" + (m.launch_preview ? m.launch_preview->kind : std::string("-"));
    out += " sending=" + flag(m.sending) + " answered={";
    for (const auto& [id, a] : m.answered) {
        // Prints the answer kind as a number, then the size of each pick list. For picks
        // {{0},{1,2}} that gives "12".
        out += id + ":" + std::to_string(static_cast<int>(a.kind)) + "/";
        for (const auto& q : a.picks) out += std::to_string(q.size());
        out += ";";
    }
    out += "} assistant{" + describe(m.assistant) + "} new_session{" + describe(m.new_session) + "}";
    out += " point_ask{" + describe(m.point_ask) + "}";
    out += " account=" + flag(m.account == model::AccountState{});
    out += " own_key=" + flag(m.own_key == model::OwnKeyState{});
    out += " vesmark=" + (m.vesmark ? model_test::dump(*m.vesmark) : std::string("-"));
    out += " harness=" + (m.harness ? model_test::dump(*m.harness) : std::string("-"));
    out += " computer=" + (m.computer ? model_test::dump(*m.computer) : std::string("-"));
    out += " engine=" + std::to_string(static_cast<int>(m.engine.state)) + ":" + m.engine.message;
    out += " launches=[";
    for (const auto& l : m.launches) out += model_test::dump(l) + ";";
    out += "] toast=" + (m.toast ? m.toast->text : std::string("-"));
    out += " offer=" + (m.dictation_offer ? m.dictation_offer->text : std::string("-"));
    out += " focus=" + std::to_string(m.compose_focus) + " " + flag(m.dictating) + flag(m.pill_expanded);
    out += " system=" + m.system.version + "/" + flag(m.system.uninstall.idle());
    out += " prefs=" + model_test::dump(m.prefs) + " caps=" + flag(m.caps == model::Caps{});
    out += " bookkeeping=" +
           std::to_string(m.answer_delivery.size() + m.card_sending.size() + m.card_errors.size());
    return out;
}

// Lists every UiState field, so a positional row that fills all 17 places is fully checked.
std::string describe(const model::UiState& v) {
    std::string out = "form{" + model_test::dump(v.routine_form) + "}";
    out += " cards=" + list(v.expanded_cards) + " details=" + list(v.request_details);
    out += " bubbles=" + list(v.expanded_bubbles);
    out += " step=" + std::to_string(v.welcome_step) + " tab=" + std::to_string(v.settings_tab);
    out += " uninstall=" + flag(v.settings_uninstall);
    out += " scroll=" + (v.settings_scroll ? std::to_string(*v.settings_scroll) : std::string("-"));
    out += " searching=" + flag(v.searching_models) + " query='" + v.model_query + "'";
    out += " session_error=" + opt(v.session_error) + " show_all=" + flag(v.assistant_show_all);
    out += " email=" + flag(v.account_use_email) + "'" + v.account_email + "'";
    out += " provider=" + std::to_string(static_cast<int>(v.own_key_provider)) + " model='" +
           v.own_key_model + "' editing=" + flag(v.own_key_editing);
    return out;
}

// Prints drafts as key:text@revision. This shows which of two entries with the same key survived.
std::string describe(const model::Inputs& in) {
    std::string out = "recipient=" + opt(in.drafts.recipient) + " drafts={";
    for (const auto& [k, d] : in.drafts.drafts)
        out += k + ":" + d.text + "@" + std::to_string(d.revision) + ";";
    out += "} next=" + std::to_string(in.drafts.next_revision);
    out += " assistant='" + in.assistant + "' point_ask='" + in.point_ask + "'";
    const auto& f = in.new_session;
    out += " form='" + f.prompt + "'," + opt(f.kind) + "," + opt(f.model) + "," + opt(f.folder) + "," +
           flag(f.task) + flag(f.screenshot) + flag(f.open_in_terminal);
    return out;
}

// The fixture line nests the model, inputs and view lines, so a Fixture row also checks everything
// below it.
std::string describe(const model::Fixture& f) {
    std::string out = std::string(model::word(f.surface));
    out += " max=" + (f.max_height ? std::to_string(*f.max_height) : std::string("-"));
    out += " now=" + std::to_string(f.now_ms) + " home='" + f.home + "' still=" + flag(f.reduce_motion);
    out +=
        " model{" + describe(f.model) + "} inputs{" + describe(f.inputs) + "} view{" + describe(f.view) + "}";
    return out;
}

// A passing row is compared with a value-initialised T after the row's edit is applied. The
// comparison goes through describe, not operator==.
template <class T>
void check_rows(std::initializer_list<Row<T>> rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = read_text<T>(row.text);
        if (row.want) {
            ASSERT_TRUE(r.ok()) << r.error().message;
            T expected{};
            row.want(expected);
            EXPECT_EQ(describe(*r), describe(expected));
        } else {
            // describe(*r) is only evaluated when the read unexpectedly succeeds, so it never
            // dereferences an error.
            ASSERT_FALSE(r.ok()) << describe(*r);
            EXPECT_EQ(r.error().message, row.error);
        }
    }
}

// ---------------------------------------------------------------------------
// The root model

std::string nested(int depth) {
    // depth opening brackets followed by the same number of closing ones. For example, nested(2)
    // is "[[]]".
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// thirty_two holds all 32 positional fields at their defaults and has no closing bracket.
// model-1.3 closes it, and model-2.1 adds a 33rd element, which is rejected.
TEST(SavedModel, Root) {
    const std::string thirty_two =
        R"([false, false, null, null, [], null, null, null, [], {}, null, null, false, {}, {}, {}, {}, {}, {},)"
        R"( null, null, null, {"state": "starting"}, [], null, null, 0, false, false, {}, {}, {})";
    check_rows<model::Model>({
        {"model-1.1", "{}", [](model::Model&) {}, nullptr},
        {"model-1.2", "[]", [](model::Model&) {}, nullptr},
        {"model-1.3", thirty_two + "]", [](model::Model&) {}, nullptr},
        {"model-1.4", R"([true, false, "x"])",
         [](model::Model& m) {
             // Array form fills control_held, control_sending and control_message in that order.
             // The missing places keep their defaults.
             m.control_held = true;
             m.control_message = "x";
         },
         nullptr},
        {"model-1.5", R"({"Guide": 5, "control_Held": true})", [](model::Model&) {}, nullptr},
        {"model-1.6", R"({"guide": null, "panel": null, "vesmark": null, "toast": null})",
         [](model::Model&) {}, nullptr},
        {"model-1.7", R"({"guide": 5})", [](model::Model& m) { m.guide = value("5"); }, nullptr},
        {"model-1.8", R"({"guide": {"step": 2, "b": [1, {"c": null}]}})",
         [](model::Model& m) { m.guide = value(R"({"step": 2, "b": [1, {"c": null}]})"); }, nullptr},
        {"model-1.9", R"({"routines": [1, "a", {"id": "r1"}, null]})",
         [](model::Model& m) {
             // Routines keep any JSON value as it was written, including null and plain numbers.
             for (const char* r : {"1", R"("a")", R"({"id": "r1"})", "null"}) m.routines.push_back(value(r));
         },
         nullptr},
        {"model-1.10", R"({"routine_pending": ["shell-4", true]})",
         [](model::Model& m) {
             m.routine_pending = std::pair<std::string, bool>{"shell-4", true};
         },
         nullptr},
        {"model-1.11", R"({"answered": {"p1": ["yes"], "p1": {"kind": "picks", "picks": [[0], [1, 2]]}}})",
         [](model::Model& m) {
             // Two entries for the same key inside a map are not an error. The later object form
             // replaces the earlier ["yes"], unlike the repeated struct field in model-2.3.
             model::AgentAnswer a;
             a.kind = model::AgentAnswer::Kind::Picks;
             a.picks = {{0}, {1, 2}};
             m.answered["p1"] = a;
         },
         nullptr},
        {"model-1.12", R"({"compose_focus": 18446744073709551615})",
         [](model::Model& m) { m.compose_focus = UINT64_MAX; }, nullptr},
        {"model-1.13", R"({"panel": "inbox"})", [](model::Model& m) { m.panel = model::View::Inbox; },
         nullptr},
        {"model-1.14", R"({"panel": {"inbox": null}})", [](model::Model& m) { m.panel = model::View::Inbox; },
         nullptr},
        {"model-1.15", R"({"engine": {"state": "failed", "message": "gone"}})",
         [](model::Model& m) { m.engine = model::EngineHealth::failed("gone"); }, nullptr},
        {"model-1.16", R"({"inbox": [["a1"]], "launches": [["l1", "claude", "/w"]]})",
         [](model::Model& m) {
             // The inbox's first positional field is fresh, and a launch reads id, kind and cwd by
             // position.
             m.inbox.fresh = {"a1"};
             model::CardLaunch l;
             l.id = "l1";
             l.kind = "claude";
             l.cwd = "/w";
             m.launches.push_back(l);
         },
         nullptr},
        {"model-1.17", R"({"system": {"version": "1.2"}, "toast": [3, "Saved"], "pill_expanded": true})",
         [](model::Model& m) {
             m.system.version = "1.2";
             // A toast can be read from a two-element array.
             m.toast = model::Toast{3, "Saved"};
             m.pill_expanded = true;
         },
         nullptr},
        // A deep value under a key the model does not know is skipped without counting it.
        {"model-1.18", "{\"zz\": " + nested(1'000'000) + ", \"dictating\": true}",
         [](model::Model& m) { m.dictating = true; }, nullptr},
        {"model-2.1", thirty_two + ", 1]", nullptr, "trailing characters at line 1 column 187"},
        {"model-2.2", "[true,]", nullptr, "trailing comma at line 1 column 7"},
        {"model-2.3", R"({"control_message": null, "control_message": "x"})", nullptr,
         "duplicate field `control_message` at line 1 column 43"},
        {"model-2.4", R"({"routines": null})", nullptr,
         "invalid type: null, expected a sequence at line 1 column 17"},
        {"model-2.5", R"({"routine_pending": ["shell-4"]})", nullptr,
         "invalid length 1, expected a tuple of size 2 at line 1 column 30"},
        {"model-2.6", R"({"routine_pending": ["shell-4", true, 1]})", nullptr,
         "trailing characters at line 1 column 39"},
        {"model-2.7", R"({"routine_pending": {"shell-4": true}})", nullptr,
         "invalid type: map, expected a tuple of size 2 at line 1 column 20"},
        {"model-2.8", R"({"compose_focus": -1})", nullptr,
         "invalid value: integer `-1`, expected u64 at line 1 column 20"},
        {"model-2.9", R"({"compose_focus": 1.5})", nullptr,
         "invalid type: floating point `1.5`, expected u64 at line 1 column 21"},
        {"model-2.10", R"({"compose_focus": null})", nullptr,
         "invalid type: null, expected u64 at line 1 column 22"},
        {"model-2.11", R"({"panel": 3})", nullptr, "expected value at line 1 column 11"},
        {"model-2.12", R"("x")", nullptr,
         R"(invalid type: string "x", expected struct Model at line 1 column 3)"},
        {"model-2.13", R"({"inbox": null})", nullptr,
         "invalid type: null, expected struct Inbox at line 1 column 14"},
        {"model-2.14", R"({"answered": null})", nullptr,
         "invalid type: null, expected a map at line 1 column 17"},
        {"model-2.15", R"({"assistant": null})", nullptr,
         "invalid type: null, expected struct AssistantModel at line 1 column 18"},
        {"model-2.16", R"({"engine": null})", nullptr,
         "invalid type: null, expected adjacently tagged enum EngineHealth at line 1 column 15"},
        {"model-2.17", R"({"zz": [1,], "sending": true})", nullptr, "trailing comma at line 1 column 11"},
    });
}

// The pair of a pending routine request read from a value tree (the live
// rules) holds to the same shape.
TEST(SavedModel, PendingRoutineFromAValue) {
    // The value-tree path reports an extra element as "invalid length 3". The text path reports
    // the same input as trailing characters, as in model-2.6.
    struct Case {
        const char* json;
        const char* error;  // nullptr: reads as ("r", true)
    };
    const Case cases[] = {
        {R"({"routine_pending": ["r", true]})", nullptr},
        {R"({"routine_pending": ["r"]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"routine_pending": ["r", true, 1]})", "invalid length 3, expected a tuple of size 2"},
        {R"({"routine_pending": {"r": true}})", "invalid type: map, expected a tuple of size 2"},
        {R"({"routine_pending": [true, "r"]})", "invalid type: boolean `true`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto m = model::read_live<model::Model>(value(c.json));
        if (!c.error) {
            ASSERT_TRUE(m.ok()) << m.error().message;
            ASSERT_TRUE(m->routine_pending);
            EXPECT_EQ(*m->routine_pending, (std::pair<std::string, bool>{"r", true}));
        } else {
            ASSERT_FALSE(m.ok());
            EXPECT_EQ(m.error().message, c.error);
        }
    }
}

// ---------------------------------------------------------------------------
// The view state

TEST(SavedModel, ViewState) {
    // Makes an edit that sets only the provider, for rows that differ in nothing else.
    const auto provider = [](model::Provider p) {
        return [p](model::UiState& v) { v.own_key_provider = p; };
    };
    check_rows<model::UiState>({
        {"view-1.1", "{}", [](model::UiState&) {}, nullptr},
        {"view-1.2", "[]", [](model::UiState&) {}, nullptr},
        {"view-1.3", R"({"Settings_tab": 2})", [](model::UiState&) {}, nullptr},
        {"view-1.4", R"({"expanded_cards": ["a", "a", "b"]})",
         [](model::UiState& v) {
             // The read keeps the repeated "a" only once. A container that kept duplicates would
             // print an extra "a," and fail this row.
             v.expanded_cards = {"a", "b"};
         },
         nullptr},
        {"view-1.5", R"({"welcome_step": 7, "settings_tab": 9})",
         [](model::UiState& v) {
             v.welcome_step = 7;
             v.settings_tab = 9;
         },
         nullptr},
        {"view-1.6", R"({"settings_scroll": 120})", [](model::UiState& v) { v.settings_scroll = 120.0f; },
         nullptr},
        {"view-1.7", R"({"settings_scroll": null, "session_error": null})", [](model::UiState&) {}, nullptr},
        {"view-1.8", R"({"own_key_provider": "anthropic"})", provider(model::Provider::Anthropic), nullptr},
        {"view-1.9", R"({"own_key_provider": {"openrouter": null}})", provider(model::Provider::OpenRouter),
         nullptr},
        {"view-1.10", R"([{"hour": 7}, ["c"], ["d"]])",
         [](model::UiState& v) {
             // The first three positional places are the routine form, expanded_cards and
             // request_details. The form is read over its defaults, so only hour changes.
             v.routine_form.hour = 7;
             v.expanded_cards = {"c"};
             v.request_details = {"d"};
         },
         nullptr},
        {"view-1.11",
         R"([{}, [], [], ["b"], 3, 2, true, 1.5, true, "q", "e", true, true, "a@b", "openrouter", "m", true])",
         [](model::UiState& v) {
             v.expanded_bubbles = {"b"};
             v.welcome_step = 3;
             v.settings_tab = 2;
             // The seven bools of the 17-place array are set here. view-2.10 adds an 18th element,
             // which is rejected.
             v.settings_uninstall = v.searching_models = v.assistant_show_all = true;
             v.account_use_email = v.own_key_editing = true;
             v.settings_scroll = 1.5f;
             v.model_query = "q";
             v.session_error = "e";
             v.account_email = "a@b";
             v.own_key_provider = model::Provider::OpenRouter;
             v.own_key_model = "m";
         },
         nullptr},
        {"view-2.1", R"({"settings_tab": 1, "settings_tab": 1})", nullptr,
         "duplicate field `settings_tab` at line 1 column 34"},
        {"view-2.2", R"({"expanded_cards": null})", nullptr,
         "invalid type: null, expected a sequence at line 1 column 23"},
        {"view-2.3", R"({"expanded_cards": ["a", 1]})", nullptr,
         "invalid type: integer `1`, expected a string at line 1 column 26"},
        {"view-2.4", R"({"welcome_step": -1})", nullptr,
         "invalid value: integer `-1`, expected usize at line 1 column 19"},
        {"view-2.5", R"({"welcome_step": 2.0})", nullptr,
         "invalid type: floating point `2.0`, expected usize at line 1 column 20"},
        {"view-2.6", R"({"settings_tab": "1"})", nullptr,
         R"(invalid type: string "1", expected usize at line 1 column 20)"},
        {"view-2.7", R"({"own_key_provider": null})", nullptr, "expected value at line 1 column 22"},
        {"view-2.8", R"({"own_key_provider": "gemini"})", nullptr,
         "unknown variant `gemini`, expected one of `openai`, `anthropic`, `openrouter` at line 1 column 29"},
        {"view-2.9", R"({"routine_form": null})", nullptr,
         "invalid type: null, expected struct Form at line 1 column 21"},
        {"view-2.10",
         R"([{}, [], [], [], 0, 0, false, null, false, "", null, false, false, "", "openai", "",)"
         R"( false, 1])",
         nullptr, "trailing characters at line 1 column 93"},
    });
}

// ---------------------------------------------------------------------------
// The routine form in the view state takes its zone from the computer

class ZoneEnv : public ::testing::Test {
protected:
    // Same restore contract as WithTz, with an empty optional standing for an unset TZ.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
    }
    std::optional<std::string> saved_;
};

// TZ must be set before any read, because a routine form without a timezone takes the computer's
// zone while it is being read.
TEST_F(ZoneEnv, FormZoneInTheViewState) {
    ::setenv("TZ", "Asia/Tokyo", 1);
    struct Case {
        const char* name;
        const char* text;
        const char* zone;
    };
    // zone-3 keeps an explicit "". In zone-4 the sixth place is timezone. zone-5 gives only the
    // name by position, so the zone still comes from TZ.
    const Case cases[] = {
        {"zone-1", R"({})", "Asia/Tokyo"},
        {"zone-2", R"({"routine_form": {"hour": 7}})", "Asia/Tokyo"},
        {"zone-3", R"({"routine_form": {"timezone": ""}})", ""},
        {"zone-4", R"({"routine_form": ["n", "p", "/w", "claude", null, "Europe/Oslo"]})", "Europe/Oslo"},
        {"zone-5", R"([["n"]])", "Asia/Tokyo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = read_text<model::UiState>(c.text);
        ASSERT_TRUE(v.ok()) << v.error().message;
        EXPECT_EQ(v->routine_form.timezone, c.zone);
    }
    // The editor's own state never comes from the text.
    auto v = read_text<model::UiState>(R"({"routine_form": {"id": "r1", "revision": 4, "open": true}})");
    ASSERT_TRUE(v.ok()) << v.error().message;
    EXPECT_FALSE(v->routine_form.routine_id || v->routine_form.routine_revision || v->routine_form.open);
}

// ---------------------------------------------------------------------------
// The screens' records

TEST(SavedModel, NewSession) {
    // Key matching is case-sensitive, so the mixed-case keys in ns-1.7 are skipped. In ns-1.5 the
    // later "codex" entry, written as an array, wins. ns-2.5 fails on its 11th element, a tenth
    // place past the end.
    check_rows<model::NewSessionModel>({
        {"ns-1.1", "{}", [](model::NewSessionModel&) {}, nullptr},
        {"ns-1.2", "[]", [](model::NewSessionModel&) {}, nullptr},
        {"ns-1.3", R"({"installed": []})", [](model::NewSessionModel& n) { n.installed.emplace(); }, nullptr},
        {"ns-1.4", R"([null, ["claude"]])", [](model::NewSessionModel& n) { n.signed_in = {"claude"}; },
         nullptr},
        {"ns-1.5", R"({"models": {"codex": {"choosable": true}, "codex": [false, [["m", "M"]]]}})",
         [](model::NewSessionModel& n) {
             // Builds the list that the array form [false, [["m", "M"]]] reads to: one model with
             // id and label, and the leading false left at its default.
             model::ModelList l;
             auto& o = l.models.emplace_back();
             o.id = "m";
             o.label = "M";
             n.models["codex"] = l;
         },
         nullptr},
        {"ns-1.6", R"({"task_app": {}})", [](model::NewSessionModel& n) { n.task_app.emplace(); }, nullptr},
        {"ns-1.7", R"({"In_pyrvane_available": true, "never_Set_up": 1})", [](model::NewSessionModel&) {},
         nullptr},
        {"ns-2.1", R"({"screenshot": null})", nullptr,
         "invalid type: null, expected internally tagged enum Capture at line 1 column 19"},
        {"ns-2.2", R"({"signed_in": null})", nullptr,
         "invalid type: null, expected a sequence at line 1 column 18"},
        {"ns-2.3", R"({"models": []})", nullptr,
         "invalid type: sequence, expected a map at line 1 column 11"},
        {"ns-2.4", R"({"launching": "yes"})", nullptr,
         R"(invalid type: string "yes", expected a boolean at line 1 column 19)"},
        {"ns-2.5", R"([null, [], [], false, {}, [], null, {"state": "none"}, false, null, 1])", nullptr,
         "trailing characters at line 1 column 69"},
    });
}

// ask-2.3 has nine elements for eight places. pa-2.3 has ten for nine. Both fail at the first
// element past the end.
TEST(SavedModel, AskAndPointAsk) {
    check_rows<model::AssistantModel>({
        {"ask-1.1", "{}", [](model::AssistantModel&) {}, nullptr},
        {"ask-1.2", "[]", [](model::AssistantModel&) {}, nullptr},
        {"ask-1.3", "[[], true]", [](model::AssistantModel& a) { a.asking = true; }, nullptr},
        {"ask-1.4", R"({"pending_task": null, "watched": null, "attach_problem": null})",
         [](model::AssistantModel&) {}, nullptr},
        {"ask-1.5", R"({"pending_task": {"id": 3}, "conversations": [["c1", "T", "not a date"]]})",
         [](model::AssistantModel& a) {
             // updated is stored as plain text, so "not a date" reads without error.
             a.pending_task.emplace().id = 3;
             auto& c = a.conversations.emplace_back();
             c.id = "c1";
             c.title = "T";
             c.updated = "not a date";
         },
         nullptr},
        {"ask-2.1", R"({"conversations": [{"turns": "x"}]})", nullptr,
         R"(invalid type: string "x", expected a sequence at line 1 column 32)"},
        {"ask-2.2", R"({"pending_task": {"id": 3.0}})", nullptr,
         "invalid type: floating point `3.0`, expected u64 at line 1 column 27"},
        {"ask-2.3", "[[], false, null, [], false, null, [], null, 1]", nullptr,
         "trailing characters at line 1 column 46"},
    });
    check_rows<model::PointAskModel>({
        {"pa-1.1", "{}", [](model::PointAskModel&) {}, nullptr},
        {"pa-1.2", "[]", [](model::PointAskModel&) {}, nullptr},
        {"pa-1.3", R"({"phase": "card", "turns": [["q", "a", true, null, "editKey"]], "Problem": 1})",
         [](model::PointAskModel& p) {
             // A turn is read by position: question, answer, failed, a skipped null, and fix. fix
             // uses the word "editKey", and "Problem" is skipped because its case differs.
             p.phase = model::PointAskPhase::Card;
             auto& t = p.turns.emplace_back();
             t.question = "q";
             t.answer = "a";
             t.failed = true;
             t.fix = model::Fix::EditKey;
         },
         nullptr},
        {"pa-2.1", R"({"phase": null})", nullptr, "expected value at line 1 column 11"},
        {"pa-2.2", R"({"screenshot": null})", nullptr,
         "invalid type: null, expected internally tagged enum Capture at line 1 column 19"},
        {"pa-2.3", R"(["closed", {"state": "none"}, null, null, [], false, false, null, false, 0])", nullptr,
         "trailing characters at line 1 column 74"},
    });
}

// The null under "new" fails instead of being skipped, so "new" is a key the inbox reads, not an
// unknown one.
TEST(SavedModel, InboxAndCards) {
    check_rows<model::Inbox>({
        {"inbox-1.1", "{}", [](model::Inbox&) {}, nullptr},
        {"inbox-1.2", "[]", [](model::Inbox&) {}, nullptr},
        {"inbox-1.3", R"([["a"]])", [](model::Inbox& i) { i.fresh = {"a"}; }, nullptr},
        {"inbox-1.4", R"({"earlier": ["b"]})", [](model::Inbox& i) { i.earlier = {"b"}; }, nullptr},
        {"inbox-2.1", R"({"new": null})", nullptr,
         "invalid type: null, expected a sequence at line 1 column 12"},
        {"inbox-2.2", R"([[], [], []])", nullptr, "trailing characters at line 1 column 10"},
    });
    // The cards of a launch, read through the model.
    check_rows<model::Model>({
        {"card-1.1", R"({"launches": [{"cards": [{"files": null, "answer": {}}]}]})",
         [](model::Model& m) {
             // An empty answer object creates an answer with default fields, while a null files is
             // accepted and leaves the card unchanged.
             auto& card = m.launches.emplace_back().cards.emplace_back();
             card.answer.emplace();
         },
         nullptr},
        {"card-1.2", R"({"launches": [{"cards": [{"answer": [null, "t", true]}]}]})",
         [](model::Model& m) {
             // Unlike the records above, the array form of an answer needs all three places.
             // card-2.2 to card-2.4 fail with 0, 1 and 2 elements.
             auto& card = m.launches.emplace_back().cards.emplace_back();
             auto& answer = card.answer.emplace();
             answer.text = "t";
             answer.done = true;
         },
         nullptr},
        {"card-2.1", R"({"launches": [{"steps": null}]})", nullptr,
         "invalid type: null, expected a sequence at line 1 column 28"},
        {"card-2.2", R"({"launches": [{"cards": [{"answer": []}]}]})", nullptr,
         "invalid length 0, expected struct CardAnswer with 3 elements at line 1 column 37"},
        {"card-2.3", R"({"launches": [{"cards": [{"answer": ["a"]}]}]})", nullptr,
         "invalid length 1, expected struct CardAnswer with 3 elements at line 1 column 40"},
        {"card-2.4", R"({"launches": [{"cards": [{"answer": ["a", null]}]}]})", nullptr,
         "invalid length 2, expected struct CardAnswer with 3 elements at line 1 column 46"},
        {"card-2.5", R"({"launches": [{"cards": [{"url": null, "url": "u"}]}]})", nullptr,
         "duplicate field `url` at line 1 column 44"},
    });
}

// ---------------------------------------------------------------------------
// The fixture document and its inputs

TEST(SavedModel, Inputs) {
    // A positional drafts record reads recipient, the drafts map and next_revision. An unknown key
    // such as "Assistant" is skipped.
    check_rows<model::Inputs>({
        {"in-1.1", "{}", [](model::Inputs&) {}, nullptr},
        {"in-1.2", "[]", [](model::Inputs&) {}, nullptr},
        {"in-1.6", R"({"new_session": {}, "drafts": [], "Assistant": "x"})", [](model::Inputs&) {}, nullptr},
        {"in-1.7", R"({"new_session": [], "drafts": {"drafts": {}}})", [](model::Inputs&) {}, nullptr},
        {"in-1.3", R"({"new_session": ["fix it", "codex"]})",
         [](model::Inputs& in) {
             in.new_session.prompt = "fix it";
             in.new_session.kind = "codex";
         },
         nullptr},
        {"in-1.4", R"({"drafts": {"drafts": {"a1": {"text": "x", "revision": 1}, "a1": ["y", 2]}}})",
         [](model::Inputs& in) {
             // Only the later of the two "a1" entries survives, and it is read from the array
             // form.
             in.drafts.drafts["a1"] = model::Draft{"y", 2};
         },
         nullptr},
        {"in-1.5", R"([["a1", {}, 7], "ask", "point"])",
         [](model::Inputs& in) {
             in.drafts.recipient = "a1";
             in.drafts.next_revision = 7;
             in.assistant = "ask";
             in.point_ask = "point";
         },
         nullptr},
        {"in-2.1", R"({"drafts": {"drafts": {"a1": {"text": "x"}}}})", nullptr,
         "missing field `revision` at line 1 column 42"},
        {"in-2.2", R"({"drafts": {"drafts": {"a1": {}}}})", nullptr,
         "missing field `text` at line 1 column 31"},
        {"in-2.3", R"({"drafts": {"drafts": {"a1": ["x"]}}})", nullptr,
         "invalid length 1, expected struct Draft with 2 elements at line 1 column 33"},
        {"in-2.4", R"({"drafts": {"drafts": {"a1": []}}})", nullptr,
         "invalid length 0, expected struct Draft with 2 elements at line 1 column 30"},
        {"in-2.5", R"({"drafts": {"drafts": {"a1": ["x", 1, 2]}}})", nullptr,
         "trailing characters at line 1 column 39"},
        {"in-2.6", R"({"drafts": {"next_revision": -1}})", nullptr,
         "invalid value: integer `-1`, expected u64 at line 1 column 31"},
        {"in-2.7", R"({"new_session": {"task": null}})", nullptr,
         "invalid type: null, expected a boolean at line 1 column 29"},
    });
}

// Fixture keys are written in camelCase (maxHeight, nowMs). The array form has eight places, so
// fx-2.9 fails on its ninth element.
TEST(SavedModel, Fixture) {
    check_rows<model::Fixture>({
        {"fx-1.1", "{}", [](model::Fixture&) {}, nullptr},
        {"fx-1.2", "[]", [](model::Fixture&) {}, nullptr},
        {"fx-1.3", R"({"surface": "panel"})", [](model::Fixture&) {}, nullptr},
        {"fx-1.4", R"({"surface": {"pointAsk": null}, "maxHeight": null, "nowMs": 5})",
         [](model::Fixture& f) {
             // The surface enum is read from a single-key map with a null value, as well as from a
             // plain string.
             f.surface = model::Surface::PointAsk;
             f.now_ms = 5;
         },
         nullptr},
        {"fx-1.5",
         R"(["welcome", 600, 1.5, "/home/u", true, {"sending": true}, {"assistant": "a"},)"
         R"( {"settings_tab": 2}])",
         [](model::Fixture& f) {
             // The positional order is surface, max_height, now_ms, home, reduce_motion, model,
             // inputs and view.
             f.surface = model::Surface::Welcome;
             f.max_height = 600.0f;
             f.now_ms = 1.5;
             f.home = "/home/u";
             f.reduce_motion = true;
             f.model.sending = true;
             f.inputs.assistant = "a";
             f.view.settings_tab = 2;
         },
         nullptr},
        {"fx-2.11", "{\"zz\": [" + std::string(1000, '{') + "]}", nullptr,
         "key must be a string at line 1 column 10"},
        {"fx-2.1", R"({"home": "/a", "home": "/a"})", nullptr, "duplicate field `home` at line 1 column 21"},
        {"fx-2.2", R"({} {})", nullptr, "trailing characters at line 1 column 4"},
        {"fx-2.3", "", nullptr, "EOF while parsing a value at line 1 column 0"},
        {"fx-2.4", R"({"surface": "window"})", nullptr,
         "unknown variant `window`, expected one of `panel`, `pointAsk`, `welcome`, `settings` at line 1 "
         "column "
         "20"},
        {"fx-2.5", R"({"surface": {"pointAsk": 1}})", nullptr,
         "invalid type: integer `1`, expected unit at line 1 column 26"},
        {"fx-2.6", R"({"model": "m"})", nullptr,
         R"(invalid type: string "m", expected struct Model at line 1 column 13)"},
        {"fx-2.7", R"({"view": null})", nullptr,
         "invalid type: null, expected struct UiState at line 1 column 13"},
        {"fx-2.8", R"({"inputs": 1})", nullptr,
         "invalid type: integer `1`, expected struct Inputs at line 1 column 12"},
        {"fx-2.9", R"(["panel", null, 0, "", false, {}, {}, {}, 1])", nullptr,
         "trailing characters at line 1 column 43"},
        {"fx-2.10", R"({"nowMs": null})", nullptr, "invalid type: null, expected f64 at line 1 column 14"},
    });
}

// The nesting limit counts from the document's own object: a fixture whose
// model is at level 2 can hold a raw guide value down to level 127.
TEST(SavedModel, FixtureNesting) {
    // The brackets start at column 21. With 126 levels, the 126th '[' sits at column 146 and is
    // the first one past the limit.
    auto at_depth = [](int guide_levels) { return "{\"model\": {\"guide\": " + nested(guide_levels) + "}}"; };
    EXPECT_TRUE(read_text<model::Fixture>(at_depth(125)).ok());
    auto deep = read_text<model::Fixture>(at_depth(126));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 146");
}

// A large document reads in one pass: 100 MB under a key the fixture skips.
TEST(SavedModel, HundredMegabytesUnderAnUnknownKey) {
    std::string text = "{\"zz\": \"";
    // 100u << 20 is 104857600 characters of string data. The known key after it must still be
    // read.
    text.append(100u << 20, 'a');
    text += "\", \"home\": \"/h\"}";
    auto f = read_text<model::Fixture>(text);
    ASSERT_TRUE(f.ok()) << f.error().message;
    EXPECT_EQ(f->home, "/h");
}

}  // namespace
