// The Routines screen and the routine editor on a headless context: the lines
// of a row read from the engine's routine objects (mistyped ones too), the
// commands the rows and the editor queue (as JSON with sorted keys), the
// ways into the editor and what each brings, and when buttons are disabled.
#include "ui/routines/routines_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "support.h"
#include "ui/input/frame_input.h"
#include "ui/routines/routine_editor.h"
#include "ui/routines/routine_rows.h"

namespace {

using pv::json::Value;
namespace r = ui::routines;

// Parses JSON for the cases. On bad text it records a non-fatal failure and returns a default
// Value, so the remaining checks still run.
Value json(std::string_view text) {
    auto parsed = pv::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? std::move(*parsed) : Value();
}

// Sorting the keys before writing compact JSON makes a command's text independent of key order, so
// whole commands can be compared as strings.
std::string sorted(const Value& v) { return pv::json::compact(pv::json::to_sorted(v)); }

// Matches a requestId field that holds a version-4 UUID: lowercase hex, the third group starting
// with 4 and the fourth with 8, 9, a or b.
const std::regex kUuid(
    R"rx("requestId":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")rx");

// A complete, well-typed routine used by several tests: id r1, revision 4, enabled, daily at 07:05
// in Europe/Berlin.
constexpr const char* kBerlinDaily =
    R"({"id":"r1","revision":4,"enabled":true,"nextRun":"2026-12-15 07:05","draft":{"name":"Backup",)"
    R"("prompt":"Copy the notes","cwd":"/home/ada","kind":"claude","model":"opus","timezone":"Europe/Berlin",)"
    R"("cadence":"daily","hour":7,"minute":5,"weekday":0,"preferences":"Ask first."}})";

// Each case pairs a routine with the line expected from it; the cases pin down how schedule_line
// treats wrong types and out-of-range numbers.
TEST(RoutineRows, ScheduleLine) {
    const struct {
        const char* routine;
        const char* line;
    } cases[] = {
        {kBerlinDaily, "On · daily at 07:05 · Europe/Berlin"},
        {R"({"enabled":false,"draft":{"cadence":"weekly","hour":123,"minute":59,"timezone":"UTC"}})",
         "Paused · weekly at 123:59 · UTC"},
        {R"({"draft":{"cadence":"daily","hour":-1,"minute":5,"timezone":"UTC"}})",
         "Paused · daily at 00:05 · UTC"},
        {R"({"enabled":"yes","draft":{"cadence":"daily","hour":7.5,"minute":0}})",
         "Paused · daily at 00:00 · "},
        {R"({"enabled":true,"draft":{"cadence":3,"hour":"7","minute":null,"timezone":false}})",
         "On ·  at 00:00 · "},
        {R"({"enabled":true})", "On ·  at 00:00 · "},
        {R"({"draft":"not an object"})", "Paused ·  at 00:00 · "},
        {R"([1,2])", "Paused ·  at 00:00 · "},
        {R"("routine")", "Paused ·  at 00:00 · "},
    };
    // Read from the cases: only a boolean true gives "On"; hour 123 is printed as it is, while −1
    // and 7.5 give 00; a cadence or timezone that is not a string gives an empty part; and input
    // that is not an object gives the same line as an empty routine.
    for (const auto& c : cases) EXPECT_EQ(r::schedule_line(json(c.routine)), c.line) << c.routine;
}

// Checks the title, the prompt and the three optional last-run parts in one row per routine;
// fields of the wrong type count as absent.
TEST(RoutineRows, TitlesAndRunLines) {
    const struct {
        const char* routine;
        const char* title;
        const char* prompt;
        std::optional<std::string> next, last, message, launch;
    } cases[] = {
        {kBerlinDaily, "Backup", "Copy the notes", "Next: 2026-12-15 07:05", std::nullopt, std::nullopt,
         std::nullopt},
        {R"({"lastRun":{"state":"reported_done"}})", "Routine", "", std::nullopt,
         "Last run: agent reported completion", std::nullopt, std::nullopt},
        {R"({"lastRun":{"state":"missed","message":"The computer was asleep."}})", "Routine", "",
         std::nullopt, "Last run: missed", "The computer was asleep.", std::nullopt},
        {R"({"lastRun":{"state":"started","launch":"L9"},"nextRun":7})", "Routine", "", std::nullopt,
         "Last run: started", std::nullopt, "L9"},
        {R"({"lastRun":{"state":1,"message":2,"launch":3},"draft":{"name":5,"prompt":[]}})", "Routine", "",
         std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {R"({"lastRun":"yesterday","draft":{"name":"Only a name"}})", "Only a name", "", std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
    };
    // Per the cases: the title falls back to "Routine" and the prompt to "", nextRun appears only
    // as a string, and state "reported_done" reads "agent reported completion".
    for (const auto& c : cases) {
        const Value v = json(c.routine);
        EXPECT_EQ(r::routine_title(v), c.title) << c.routine;
        EXPECT_EQ(r::routine_prompt(v), c.prompt) << c.routine;
        EXPECT_EQ(r::next_run_line(v), c.next) << c.routine;
        EXPECT_EQ(r::last_run_line(v), c.last) << c.routine;
        EXPECT_EQ(r::last_run_message(v), c.message) << c.routine;
        EXPECT_EQ(r::last_run_launch(v), c.launch) << c.routine;
    }
}

// Checks the form built to edit a routine: defaults for missing fields, which ids and revisions
// are kept, and the drafts that give no form at all.
TEST(RoutineRows, FormForEdit) {
    // A draft without weekday and preferences: Monday and the default text.
    auto bare = r::form_for_edit(json(R"({"id":"r3","revision":2,"draft":{"name":"n","prompt":"p"}})"));
    ASSERT_TRUE(bare);
    // A missing weekday becomes 0, which weekday_name maps to Monday.
    EXPECT_EQ(bare->weekday, 0u);
    EXPECT_EQ(bare->preferences, model::kDefaultRoutinePreferences);
    EXPECT_EQ(bare->routine_id, "r3");
    EXPECT_EQ(bare->routine_revision, 2);
    EXPECT_TRUE(bare->open);
    EXPECT_FALSE(bare->operation_id);
    // Ids and revisions of other types are left out.
    const struct {
        const char* routine;
        std::optional<std::string> id;
        std::optional<std::int64_t> revision;
    } ids[] = {
        {R"({"id":7,"revision":-3,"draft":{}})", std::nullopt, -3},
        {R"({"id":"a","revision":2.5,"draft":{}})", "a", std::nullopt},
        {R"({"id":"a","revision":9223372036854775808,"draft":{}})", "a", std::nullopt},
        {R"({"draft":{}})", std::nullopt, std::nullopt},
    };
    // Every case here has an object draft, so a form must open even when the id or the revision is
    // dropped.
    for (const auto& c : ids) {
        auto form = r::form_for_edit(json(c.routine));
        ASSERT_TRUE(form) << c.routine;
        EXPECT_EQ(form->routine_id, c.id) << c.routine;
        EXPECT_EQ(form->routine_revision, c.revision) << c.routine;
    }
    // Drafts the form reader refuses: nothing opens.
    for (const char* bad : {R"({"id":"a"})", R"({"draft":null})", R"({"draft":"x"})",
                            R"({"draft":{"hour":"9"}})", R"({"draft":{"name":5}})", R"(7)"})
        EXPECT_FALSE(r::form_for_edit(json(bad))) << bad;
}

TEST(RoutineEditor, WeekdayNamesAndOperationIds) {
    EXPECT_EQ(r::weekday_name(0), "Monday");
    EXPECT_EQ(r::weekday_name(6), "Sunday");
    // An index past 6, such as 9, also gives "Sunday".
    EXPECT_EQ(r::weekday_name(9), "Sunday");
    // The id must have the version-4 UUID layout, and a second call must give a different id.
    const std::string a = r::new_operation_id();
    EXPECT_TRUE(std::regex_match(
        a, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << a;
    EXPECT_NE(a, r::new_operation_id());
}

// Draws the Routines screen on a headless 380 × 1500 context over a model, UI state and action
// list that the tests change between frames and then read.
struct RoutinesScene : ::testing::Test {
    // The surface is tall enough that rows and the editor stay on screen where the click helper
    // can reach their centres.
    ui_test::Headless gui{{380, 1500}};
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Assets images;
    input::FrameInput keys;
    std::string saved_tz;

    // Installs this fixture's key events as the current frame input and sets TZ to Europe/Berlin.
    // The new-routine form's timezone is expected to read Europe/Berlin, the value set here.
    void SetUp() override {
        input::set_current(&keys);
        if (const char* tz = std::getenv("TZ")) saved_tz = tz;
        setenv("TZ", "Europe/Berlin", 1);
    }
    // Clears the frame input and restores TZ. A TZ that was set but empty ends up unset.
    void TearDown() override {
        input::set_current(nullptr);
        if (saved_tz.empty()) {
            unsetenv("TZ");
        } else {
            setenv("TZ", saved_tz.c_str(), 1);
        }
    }
    // Starts a new frame of key events, then draws the screen once with the given pointer input.
    void frame(const ui_test::Input& in = {}) {
        keys.begin_frame();
        gui.frame(
            [&] {
                // The context is built again on every frame from the fixture's members. Its
                // string, /home/ada, is the cwd that a new routine's save carries.
                ui::ScreenContext ctx{m, inputs, state, actions, images, {"/home/ada", 0, true}};
                r::show_routines_screen(ctx);
            },
            in);
    }
    // Four frames let layout and any state changed between frames take effect before nodes are
    // looked up.
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    // Replaces the model's routines with the parsed array, settles, and drops the actions queued
    // while drawing, so the next click's command is the only one queued.
    void list(std::string_view routines) {
        m.routines = json(routines).items();
        settle();
        actions.clear();
    }
    // Returns the first accessibility node of the latest frame whose label matches exactly, or
    // null when there is none.
    const a11y::Node* node(std::string_view label) {
        for (const auto& n : gui.accessibility().nodes())
            if (n.label == label) return &n;
        return nullptr;
    }
    bool has(std::string_view label) { return node(label) != nullptr; }
    // A missing label records a non-fatal failure and counts as disabled.
    bool enabled(std::string_view label) {
        const a11y::Node* n = node(label);
        EXPECT_NE(n, nullptr) << label;
        return n != nullptr && n->enabled;
    }
    // Hover, press and release at the node's centre over three frames, so the widget sees both the
    // press and the release on itself.
    void click(std::string_view label) {
        const a11y::Node* n = node(label);
        ASSERT_NE(n, nullptr) << label;
        const ImVec2 at = n->rect.GetCenter();
        frame({at, false});
        frame({at, true});
        frame({at, false});
    }
    // The routine commands queued so far, as JSON with sorted keys and the
    // random request id written as <uuid>.
    std::vector<std::string> commands() {
        // Keeps only RoutineCommand actions, in the order they were queued.
        std::vector<std::string> out;
        for (const auto& a : actions)
            if (const auto* c = std::get_if<app::actions::RoutineCommand>(&a.v))
                out.push_back(std::regex_replace(sorted(c->command), kUuid, R"("requestId":"<uuid>")"));
        return out;
    }
    // Lists the kind of each RequestModels action, in the order queued.
    std::vector<std::string> model_requests() {
        std::vector<std::string> out;
        for (const auto& a : actions)
            if (const auto* c = std::get_if<app::actions::RequestModels>(&a.v)) out.push_back(c->kind);
        return out;
    }
    // Scans the actions from the newest and returns the requestId of the latest routine command,
    // or an empty string when none was queued.
    std::string request_id() {
        for (auto it = actions.rbegin(); it != actions.rend(); ++it)
            if (const auto* c = std::get_if<app::actions::RoutineCommand>(&it->v))
                return c->command.find_last("requestId")->as_string();
        return {};
    }
};

// A non-empty routine_error is drawn even when the list is empty, next to the intro texts and the
// create button.
TEST_F(RoutinesScene, EmptyListShowsTheTextsAndCreate) {
    m.routine_error = "The engine refused the routine.";
    list("[]");
    for (const char* text : {"Routines", "Run tasks on this computer at a time you choose.",
                             "The engine refused the routine.", "Create a routine"})
        EXPECT_TRUE(has(text)) << text;
    EXPECT_FALSE(has("Run now"));
}

// Each row holds a single routine, one button to click and the exact command that click must
// queue.
TEST_F(RoutinesScene, RowCommands) {
    const struct {
        const char* routine;
        const char* button;
        const char* command;
    } cases[] = {
        {kBerlinDaily, "Run now", R"({"action":"run","id":"r1","revision":4})"},
        {kBerlinDaily, "Pause", R"({"action":"change","change":"pause","id":"r1","revision":4})"},
        {kBerlinDaily, "Delete", R"({"action":"change","change":"delete","id":"r1","revision":4})"},
        {R"({"id":"r2","revision":0,"draft":{}})", "Enable",
         R"({"action":"change","change":"enable","id":"r2","revision":0})"},
        // Copied as they came; the App refuses what the engine cannot read.
        {R"({"id":12,"enabled":false})", "Enable",
         R"({"action":"change","change":"enable","id":12,"revision":null})"},
    };
    for (const auto& c : cases) {
        actions.clear();
        // list clears the actions again after settling, so only the click below adds a command.
        list(std::string("[") + c.routine + "]");
        click(c.button);
        EXPECT_EQ(commands(), std::vector<std::string>{c.command}) << c.routine << " " << c.button;
    }
}

// A row's last run shows the steps of its launch once a launch with that id is in the model; the
// done step is written with a check mark.
TEST_F(RoutinesScene, RowLinesAndTheLaunchedTask) {
    auto cards =
        json(R"({"type":"cards","launches":[{"id":"L1","kind":"claude","cwd":"/p","title":"t",)"
             R"("createdAt":1,"endedAt":2,"steps":[{"title":"Copied the notes","done":true}],"cards":[]}]})");
    list(
        R"([{"id":"r1","revision":1,"lastRun":{"state":"reported_done","launch":"L1"},"draft":{"name":"Backup"}}])");
    EXPECT_TRUE(has("Backup"));
    EXPECT_TRUE(has("Last run: agent reported completion"));
    EXPECT_FALSE(has("✓ Copied the notes")) << "no launch of that id yet";
    // The launches are read from a cards event with one launch L1, which has one done step.
    m.launches = model::launches_from_event(cards);
    settle();
    EXPECT_TRUE(has("✓ Copied the notes"));
}

// Row buttons are disabled while a routine command is pending and while the editor is open; a
// pending save disables saving but not Cancel.
TEST_F(RoutinesScene, ButtonsDisabledWhilePendingOrEditing) {
    list(std::string("[") + kBerlinDaily + "]");
    for (const char* b : {"Run now", "Pause", "Edit", "Delete"}) EXPECT_TRUE(enabled(b)) << b;
    // The pending pair with false: every row button is drawn disabled, and a click on Run now
    // queues nothing.
    m.routine_pending = std::make_pair(std::string("x"), false);
    settle();
    for (const char* b : {
             "Run now",
             "Pause",
             "Edit",
             "Delete",
         })
        EXPECT_FALSE(enabled(b)) << b;
    click("Run now");
    EXPECT_TRUE(commands().empty());
    m.routine_pending.reset();
    settle();
    EXPECT_TRUE(enabled("Run now"));
    click("Edit");
    settle();
    EXPECT_TRUE(has("Edit routine"));
    // Once the editor is open, the row buttons are disabled even with nothing pending.
    for (const char* b : {"Run now", "Pause", "Edit", "Delete"}) EXPECT_FALSE(enabled(b)) << b;
    // A pending save: the save is disabled, Cancel still closes.
    m.routine_pending = std::make_pair(std::string("x"), true);
    settle();
    EXPECT_FALSE(enabled("Confirm and save"));
    click("Cancel");
    EXPECT_FALSE(state.routine_form.open);
    EXPECT_TRUE(commands().empty());
}

// Create asks once for the models of kind vesmark. Save stays disabled while the name is blank or
// spaces only, and the saved draft carries the defaults shown.
TEST_F(RoutinesScene, NewRoutineSaveWithDefaults) {
    list("[]");
    click("Create a routine");
    settle();
    EXPECT_TRUE(has("New routine"));
    EXPECT_EQ(model_requests(), std::vector<std::string>{"vesmark"});
    EXPECT_FALSE(enabled("Confirm and save"));
    state.routine_form.name = "   ";
    state.routine_form.prompt = "Copy the notes";
    settle();
    EXPECT_FALSE(enabled("Confirm and save")) << "a name of spaces only";
    state.routine_form.name = " Backup ";
    settle();
    click("Confirm and save");
    // The name is sent untrimmed as " Backup ". The defaults here are daily at 09:00, weekday 0
    // and a null model, with id and revision null for a new routine.
    EXPECT_EQ(commands(),
              std::vector<std::string>{
                  R"({"action":"save","draft":{"cadence":"daily","cwd":"/home/ada","hour":9,)"
                  R"("kind":"vesmark","minute":0,"model":null,"name":" Backup ","preferences":")" +
                  std::string(model::kDefaultRoutinePreferences) +
                  R"(","prompt":"Copy the notes","timezone":"Europe/Berlin","weekday":0},)"
                  R"("id":null,"requestId":"<uuid>","revision":null})"});
    // Saving leaves the form open; the editor does not close it on its own.
    EXPECT_TRUE(state.routine_form.open) << "the App closes it when the save is answered";
}

// A blank timezone shows the kNoTimezone notice but still saves as typed. A retry after an error
// reuses the request id, and a fresh create gets a new one.
TEST_F(RoutinesScene, RefusedSaveRetriesWithItsIdAndCancelThenCreateStartsAfresh) {
    list("[]");
    click("Create a routine");
    state.routine_form.name = "Backup";
    state.routine_form.prompt = "Copy";
    // Two spaces, not empty, and the command below carries exactly these two spaces.
    state.routine_form.timezone = "  ";
    settle();
    EXPECT_TRUE(has(r::kNoTimezone));
    click("Confirm and save");
    const std::string first = request_id();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(commands().back().find(R"("timezone":"  ")"), std::string::npos);
    m.routine_error = "Unknown time zone";
    click("Confirm and save");
    // Saving again after the refusal keeps the operation id, so the retry carries the first
    // request id.
    EXPECT_EQ(request_id(), first);
    click("Cancel");
    EXPECT_FALSE(state.routine_form.open);
    settle();
    click("Create a routine");
    settle();
    EXPECT_EQ(state.routine_form.name, "");
    // After Cancel and Create the form is back to its defaults: an empty name, the TZ timezone and
    // no operation id.
    EXPECT_EQ(state.routine_form.timezone, "Europe/Berlin");
    EXPECT_FALSE(state.routine_form.operation_id);
    state.routine_form.name = "Backup";
    state.routine_form.prompt = "Copy";
    settle();
    click("Confirm and save");
    EXPECT_NE(request_id(), first);
}

// Editing keeps the stored model and an out-of-range weekday 9 as they are. Picking a day and then
// daily keeps the picked weekday in the save.
TEST_F(RoutinesScene, EditKeepsTheModelAndWeekdayNine) {
    list(R"([{"id":"r2","revision":5,"enabled":true,"draft":{"name":"Weekly","prompt":"Sum up","cwd":"/p",)"
         R"("kind":"claude","model":"opus","timezone":"UTC","cadence":"weekly","hour":6,"minute":30,)"
         R"("weekday":9,"preferences":""}}])");
    click("Edit");
    settle();
    EXPECT_TRUE(has("Edit routine"));
    // weekday 9 is drawn as Sunday, the same as weekday_name(9), yet the save sends 9 unchanged.
    EXPECT_TRUE(has("Day: Sunday"));
    EXPECT_EQ(model_requests(), std::vector<std::string>{"claude"});
    EXPECT_EQ(state.routine_form.model, "opus");
    click("Confirm and save");
    EXPECT_EQ(commands(),
              std::vector<std::string>{
                  R"({"action":"save","draft":{"cadence":"weekly","cwd":"/p","hour":6,"kind":"claude",)"
                  R"("minute":30,"model":"opus","name":"Weekly","preferences":"","prompt":"Sum up",)"
                  R"("timezone":"UTC","weekday":9},"id":"r2","requestId":"<uuid>","revision":5})"});
    // Picking a day, then a daily cadence: the day line goes, the weekday stays.
    click("Day: Sunday");
    settle();
    // Friday is index 4 when Monday is 0, which is the weekday the last save must carry.
    click("Friday");
    settle();
    EXPECT_TRUE(has("Day: Friday"));
    // Choosing daily hides the day line but does not reset the weekday.
    click("daily");
    settle();
    EXPECT_FALSE(has("Day: Friday"));
    actions.clear();
    click("Confirm and save");
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_NE(commands()[0].find(R"("cadence":"daily")"), std::string::npos);
    EXPECT_NE(commands()[0].find(R"("weekday":4)"), std::string::npos);
}

// An edit of a routine with a numeric id opens as a new routine yet keeps its revision. A draft
// the form reader refuses leaves the form untouched.
TEST_F(RoutinesScene, EditOfOddRoutines) {
    // A draft without weekday and preferences; a numeric id: a new routine.
    list(R"([{"id":9,"revision":1,"draft":{"name":"n","prompt":"p","cadence":"weekly"}}])");
    // form_for_edit drops the numeric id, so the editor is titled "New routine" and saves with id
    // null but revision 1.
    click("Edit");
    settle();
    EXPECT_TRUE(has("New routine"));
    EXPECT_TRUE(has("Day: Monday"));
    EXPECT_EQ(state.routine_form.preferences, model::kDefaultRoutinePreferences);
    click("Confirm and save");
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_NE(commands()[0].find(R"("id":null)"), std::string::npos);
    EXPECT_NE(commands()[0].find(R"("revision":1)"), std::string::npos);
    // A draft the reader refuses: Edit does nothing.
    state.routine_form = model::Form::default_form();
    state.routine_form.name = "untouched";
    list(R"([{"id":"r","revision":1,"draft":{"hour":"nine"}}])");
    click("Edit");
    settle();
    EXPECT_FALSE(state.routine_form.open);
    EXPECT_EQ(state.routine_form.name, "untouched");
}

// Picking a kind clears any chosen model and asks for that kind's models, once for each click.
TEST_F(RoutinesScene, KindChangeClearsTheModelAndAsksForTheNewKindsModels) {
    list("[]");
    click("Create a routine");
    settle();
    state.routine_form.model = "m1";
    // The actions are cleared after Create, so Create's own vesmark request is not in the list
    // checked below.
    actions.clear();
    click("claude");
    settle();
    EXPECT_EQ(state.routine_form.kind, "claude");
    EXPECT_FALSE(state.routine_form.model);
    EXPECT_EQ(model_requests(), std::vector<std::string>{"claude"});
    state.routine_form.model = "m2";
    click("vesmark");
    settle();
    EXPECT_FALSE(state.routine_form.model);
    EXPECT_EQ(model_requests(), (std::vector<std::string>{"claude", "vesmark"}));
}

// Nine entries of wrong shapes and types must draw, show the default line, and still give a Run
// now that queues a command.
TEST_F(RoutinesScene, MistypedRoutinesDrawWithoutFailing) {
    list(R"([null, 7, "x", [1], {}, {"draft":[]}, {"draft":{"hour":-4,"minute":1e3}},
             {"lastRun":{"launch":"nowhere"}}, {"enabled":1,"nextRun":null,"lastRun":[]}])");
    EXPECT_TRUE(has("Paused ·  at 00:00 · "));
    EXPECT_TRUE(has("Create a routine"));
    // node() takes the first Run now in the list, and that row has no usable id or revision, so
    // both are sent as null.
    click("Run now");
    EXPECT_EQ(commands(), std::vector<std::string>{R"({"action":"run","id":null,"revision":null})"});
}

}  // namespace
