// The New Session form on a headless context: what each state shows (read
// from the accessibility tree), the Start button's label and state, the
// menus, and Enter and Shift+Enter from the frame's input list.
#include "ui/sessions/new_session_form.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/json/reader.h"
#include "fixture/harness.h"
#include "support.h"
#include "ui/a11y_nodes.h"
#include "ui/input/frame_input.h"

namespace {

// Key value of every Enter KeyPress these tests record into the frame input list.
constexpr int kEnter = 257;

// Where the screens' textures go on a context without a renderer.
class NullSink : public assets::TextureSink {
public:
    // Hands back a texture with no handle but the image's size, so screens can load previews on a
    // context without a renderer.
    assets::Texture create(std::string_view, const assets::Image& img) override {
        return {nullptr, img.width, img.height};
    }
};

// A headless 380×900 context plus the model, inputs, UI state and action list the form reads and
// writes; every frame redraws the form from them.
struct NewSessionScene : ::testing::Test {
    ui_test::Headless gui{{380, 900}};
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Assets images;
    NullSink null_sink;
    input::FrameInput keys;

    void SetUp() override {
        // The form reads keys from the current FrameInput, so it is installed before any frame;
        // TearDown clears it so no later test reaches this fixture's keys after it is destroyed.
        input::set_current(&keys);
        // One known folder and the in-app option, so the folder and run-in choices have something
        // to offer.
        m.new_session.folders = {"/home/ada/src"};
        m.new_session.in_pyrvane_available = true;
    }
    void TearDown() override { input::set_current(nullptr); }

    // Each frame starts the key list's frame and then draws the form 800 wide with the home folder
    // /home/ada.
    void frame(const ui_test::Input& in = {}) {
        keys.begin_frame();
        gui.frame(
            [&] {
                ui::ScreenContext ctx{m, inputs, state, actions, images, {"/home/ada", 0, true}};
                sessions::new_session_form(ctx, 800);
            },
            in);
    }
    // Four plain frames, so changes made between frames have shown up in the accessibility tree
    // before it is read.
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    // First node whose label equals the text in full, from the last frame's accessibility tree.
    const a11y::Node* node(std::string_view label) {
        for (const auto& n : gui.accessibility().nodes())
            if (n.label == label) return &n;
        return nullptr;
    }
    bool has(std::string_view label) { return node(label) != nullptr; }
    // The Start button is found by role and prefix because its label follows the kind and task
    // mode, or reads "Starting…".
    const a11y::Node* start() {
        for (const auto& n : gui.accessibility().nodes())
            if (n.role == a11y::Role::Button && (n.label.starts_with("Start") || n.label == "Starting…"))
                return &n;
        return nullptr;
    }
    // A click is three frames at the node's centre: hover, press, release; a missing label fails
    // the test and skips the frames.
    void click(std::string_view label) {
        const a11y::Node* n = node(label);
        ASSERT_NE(n, nullptr) << label;
        const ImVec2 at = n->rect.GetCenter();
        frame({at, false});
        frame({at, true});
        frame({at, false});
    }
    // Counts recorded actions whose variant holds an A.
    template <class A>
    std::size_t count() {
        return std::count_if(actions.begin(), actions.end(),
                             [](const auto& a) { return std::holds_alternative<A>(a.v); });
    }
    // Builds n models with ids m0, m1 … and names "Model 0", "Model 1" …, with the list's
    // choosable flag as given.
    static model::ModelList models(int n, bool choosable = true) {
        model::ModelList l;
        l.choosable = choosable;
        for (int i = 0; i < n; ++i)
            l.models.push_back({{}, "m" + std::to_string(i), "Model " + std::to_string(i), {}});
        return l;
    }
};

// With installed unset, the form says it is still looking, has no Model row and offers a disabled,
// generic Start.
TEST_F(NewSessionScene, InstalledUnknown) {
    settle();
    EXPECT_TRUE(has("Looking for installed agents…"));
    EXPECT_FALSE(has("Model"));
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(start()->label, "Start session");
    EXPECT_FALSE(start()->enabled);
}

// The first installed kind is checked and names the Start button, which is enabled; its models,
// not yet in the model, show as loading.
TEST_F(NewSessionScene, FirstInstalledKindLoadingModels) {
    m.new_session.installed = std::vector<std::string>{"codex", "claude"};
    settle();
    EXPECT_TRUE(has("Loading Codex's models…"));
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(start()->label, "Start Codex");
    EXPECT_TRUE(start()->enabled);
    const a11y::Node* codex = node("codex");
    const a11y::Node* claude = node("claude");
    ASSERT_TRUE(codex && claude);
    EXPECT_EQ(codex->checked, true);
    EXPECT_EQ(claude->checked, false);
}

// A list that is not choosable shows only the note about the default model; a choosable list with
// an error shows the message and Retry, whose click emits one RequestModels.
TEST_F(NewSessionScene, ModelListStates) {
    m.new_session.installed = std::vector<std::string>{"codex"};
    m.new_session.models["codex"] = models(3, false);
    settle();
    EXPECT_TRUE(has("Codex starts with its own default model."));
    EXPECT_FALSE(has("Default model"));

    m.new_session.models["codex"] = models(3, true);
    m.new_session.models["codex"].error = "The model list could not be read.";
    settle();
    EXPECT_TRUE(has("The model list could not be read."));
    EXPECT_TRUE(has("Retry loading models"));
    EXPECT_TRUE(has("Default model"));
    click("Retry loading models");
    EXPECT_EQ(count<app::actions::RequestModels>(), 1u);
}

// Up to 25 models are listed, ending with "Other model…"; from 26 the list gives way to a search
// entry naming the count, and either last entry opens the search field.
TEST_F(NewSessionScene, MenuListsUpTo25Models) {
    m.new_session.installed = std::vector<std::string>{"codex"};
    const struct {
        int n;
        bool listed;
        const char* last;
    } cases[] = {
        {25, true, "Other model…"}, {26, false, "Search 26 models…"}, {10000, false, "Search 10000 models…"}};
    for (const auto& c : cases) {
        m.new_session.models["codex"] = models(c.n);
        settle();
        click("Default model");
        frame();  // the list shows where it fits from its second frame (the first measures it)
        EXPECT_TRUE(has("Default (agent configuration)")) << c.n;
        EXPECT_EQ(has("Model 24"), c.listed) << c.n;
        EXPECT_TRUE(has(c.last)) << c.n;
        click(c.last);
        EXPECT_TRUE(state.searching_models) << c.n;
        EXPECT_TRUE(has("Model name or id")) << c.n;
        // Reset so the next case starts from the menu rather than the open search.
        state.searching_models = false;
    }
}

// Enter in the focused query field emits one ChooseModel with the query trimmed at both ends, then
// closes the search and empties the query.
TEST_F(NewSessionScene, EnterInModelQueryChoosesOnly) {
    m.new_session.installed = std::vector<std::string>{"codex"};
    m.new_session.models["codex"] = models(3);
    inputs.new_session.kind = "codex";
    settle();
    state.searching_models = true;
    state.model_query = "  my model ";
    settle();
    click("Model name or id");
    // Cleared after the click, so the one action counted comes from the Enter frame.
    actions.clear();
    keys.record(input::KeyPress{kEnter});
    frame();
    ASSERT_EQ(actions.size(), 1u);
    const auto* choose = std::get_if<app::actions::ChooseModel>(&actions[0].v);
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(choose->model, "my model");
    EXPECT_FALSE(state.searching_models);
    EXPECT_TRUE(state.model_query.empty());
}

// A query of spaces alone is empty once trimmed, so Enter neither chooses a model nor starts a
// session.
TEST_F(NewSessionScene, EnterWithBlankQueryDoesNothing) {
    m.new_session.installed = std::vector<std::string>{"codex"};
    m.new_session.models["codex"] = models(3);
    settle();
    state.searching_models = true;
    state.model_query = "   ";
    settle();
    click("Model name or id");
    actions.clear();
    keys.record(input::KeyPress{kEnter});
    frame();
    EXPECT_EQ(count<app::actions::ChooseModel>(), 0u);
    EXPECT_EQ(count<app::actions::LaunchSession>(), 0u);
}

// Changing kind between frames closes the search, empties the query and records the new kind as
// the query's kind.
TEST_F(NewSessionScene, KindChangeClosesSearch) {
    m.new_session.installed = std::vector<std::string>{"codex", "claude"};
    m.new_session.models["codex"] = models(3);
    settle();
    state.searching_models = true;
    state.model_query = "abc";
    inputs.new_session.kind = "claude";
    frame();
    EXPECT_FALSE(state.searching_models);
    EXPECT_TRUE(state.model_query.empty());
    EXPECT_EQ(state.model_query_kind, "claude");
}

// With seven installed, five show as choices; the rest move under More agents with capitalised
// names, after a separator, followed by a Get entry for an agent that is not installed and none
// for one that is.
TEST_F(NewSessionScene, SevenInstalledKinds) {
    m.new_session.installed =
        std::vector<std::string>{"claude", "codex", "gemini", "opencode", "pi", "grok", "zed-agent"};
    settle();
    for (const char* kind : {"claude", "codex", "gemini", "opencode", "pi"}) EXPECT_TRUE(has(kind)) << kind;
    EXPECT_FALSE(has("grok"));
    click("More agents");
    EXPECT_TRUE(has("Grok"));
    EXPECT_TRUE(has("Zed-agent"));
    EXPECT_TRUE(has("separator"));
    EXPECT_TRUE(has("Get Vesmark…"));
    EXPECT_FALSE(has("Get Claude Code…"));
    click("Zed-agent");
    ASSERT_EQ(count<app::actions::ChooseKind>(), 1u);
}

// With nothing installed, the menu has Get entries and no separator, and choosing one emits
// OpenAgentHomePage.
TEST_F(NewSessionScene, NoInstalledKinds) {
    m.new_session.installed = std::vector<std::string>{};
    settle();
    EXPECT_TRUE(has("No agents found on this computer yet."));
    click("More agents");
    EXPECT_TRUE(has("Get Claude Code…"));
    EXPECT_FALSE(has("separator"));
    click("Get Codex…");
    ASSERT_EQ(count<app::actions::OpenAgentHomePage>(), 1u);
}

// Task mode needs an app: its card is unchecked until clicked, then the task is on, a screenshot
// is requested, the prompt asks about the app, Start reads "Start task" and stays disabled until
// something is typed.
TEST_F(NewSessionScene, TaskMode) {
    m.new_session.installed = std::vector<std::string>{"codex"};
    model::AppContext app;
    app.name = "Notes";
    app.window = "Shopping";
    m.new_session.task_app = app;
    settle();
    ASSERT_TRUE(has("Work on Notes"));
    EXPECT_EQ(node("Work on Notes")->checked, false);
    click("Work on Notes");
    EXPECT_TRUE(inputs.new_session.task);
    ASSERT_EQ(count<app::actions::SetScreenshot>(), 1u);
    EXPECT_TRUE(std::get<app::actions::SetScreenshot>(actions.back().v).on);
    settle();
    EXPECT_EQ(node("Work on Notes")->checked, true);
    EXPECT_TRUE(has("What should it do in Notes?"));
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(start()->label, "Start task");
    EXPECT_FALSE(start()->enabled);
    // The default task folder sits under the app's name; opening it offers the known folders, and
    // picking ~/src stores the full path.
    ASSERT_TRUE(has("~/Documents/Pyrvane Tasks/Notes"));
    click("~/Documents/Pyrvane Tasks/Notes");
    EXPECT_TRUE(has("Pyrvane Tasks/Notes"));
    EXPECT_TRUE(has("~/src"));
    click("~/src");
    EXPECT_EQ(inputs.new_session.folder, "/home/ada/src");
    // Folder reset before switching the task off, so the next check sees only the task flag and
    // the SetScreenshot it emits.
    inputs.new_session.folder.reset();
    click("Work on Notes");
    EXPECT_FALSE(inputs.new_session.task);
    EXPECT_FALSE(std::get<app::actions::SetScreenshot>(actions.back().v).on) << "the preference is off";
}

// A terminal app gets no task card, so an already-set task flag does not turn Start into "Start
// task".
TEST_F(NewSessionScene, TerminalAppHasNoCard) {
    m.new_session.installed = std::vector<std::string>{"codex"};
    model::AppContext app;
    app.name = "Term";
    app.is_terminal = true;
    m.new_session.task_app = app;
    inputs.new_session.task = true;
    settle();
    EXPECT_FALSE(has("Work on Term"));
    EXPECT_EQ(start()->label, "Start Codex");
}

TEST_F(NewSessionScene, RunInChoice) {
    m.new_session.installed = std::vector<std::string>{"codex"};
    settle();
    EXPECT_TRUE(has("Opens in Pyrvane"));
    click("Opens in Pyrvane");
    // The menu entry's label begins with four spaces, and node() matches labels in full, so they
    // are part of the lookup.
    click("    In a new terminal window");
    ASSERT_EQ(count<app::actions::SetOpenInTerminal>(), 1u);
    EXPECT_TRUE(std::get<app::actions::SetOpenInTerminal>(actions.back().v).on);

    // Without the in-app option, the choice gives way to a line that the session opens in a
    // terminal.
    m.new_session.in_pyrvane_available = false;
    settle();
    EXPECT_TRUE(has("Opens in a new terminal window. Install tmux to keep agents in Pyrvane."));
    EXPECT_FALSE(has("Opens in Pyrvane"));
}

// Each row pairs a capture state with one text that must show while the screenshot switch is on
// and vanish once it is off; two rows repeat a state to check its second text.
TEST_F(NewSessionScene, CaptureStates) {
    m.new_session.installed = std::vector<std::string>{"codex"};
    using S = model::Capture::State;
    const struct {
        bool on;
        model::Capture capture;
        const char* shown;
    } cases[] = {
        {true, {S::Capturing, "", ""}, "Taking a screenshot…"},
        // A ready screenshot whose file does not open: the loader's message.
        {true,
         {S::Ready, "/tmp/none.png", ""},
         "The screenshot preview couldn't be opened. Retake it, or turn it off."},
        {true, {S::Ready, "/tmp/none.png", ""}, "Retake"},
        {true, {S::Failed, "", "No display to capture"}, "Try again"},
        {true, {S::PermissionNeeded, "", ""}, "To include a screenshot, allow screen capture."},
        {true, {S::PermissionNeeded, "", ""}, "Allow…"},
    };
    // A ready capture makes the form load the image, which needs a texture sink even though
    // nothing is drawn.
    images.sink = &null_sink;
    for (const auto& c : cases) {
        inputs.new_session.screenshot = c.on;
        m.new_session.screenshot = c.capture;
        settle();
        EXPECT_TRUE(has(c.shown)) << c.shown;
        inputs.new_session.screenshot = false;
        settle();
        EXPECT_FALSE(has(c.shown)) << "switch off: " << c.shown;
    }
}

// Enter starts a session only when Start is enabled, but the plain Enter is consumed either way,
// while a Shift+Enter outside the prompt editor is left in the list.
TEST_F(NewSessionScene, EnterStartsWhenEnabledAndIsTakenAnyway) {
    const struct {
        std::optional<std::vector<std::string>> installed;
        std::size_t launches;
    } cases[] = {{std::vector<std::string>{"codex"}, 1}, {std::nullopt, 0}};
    for (const auto& c : cases) {
        m.new_session.installed = c.installed;
        settle();
        actions.clear();
        keys.record(input::KeyPress{kEnter});
        keys.record(
            input::KeyPress{kEnter, false, false, false, true});  // Shift+Enter outside the editor stays
        frame();
        EXPECT_EQ(count<app::actions::LaunchSession>(), c.launches);
        EXPECT_EQ(keys.events().size(), 1u) << "the plain Enter was taken";
    }
}

// With the prompt focused, Shift+Enter adds a line feed to the prompt instead of launching.
TEST_F(NewSessionScene, ShiftEnterAddsALine) {
    m.new_session.installed = std::vector<std::string>{"codex"};
    inputs.new_session.prompt = "fix it";
    settle();
    click("What should it work on? (optional)");
    actions.clear();
    keys.record(input::KeyPress{kEnter, false, false, false, true});
    frame();
    EXPECT_EQ(inputs.new_session.prompt.find('\n') != std::string::npos, true) << inputs.new_session.prompt;
    EXPECT_EQ(count<app::actions::LaunchSession>(), 0u);
}

// Enter with a failed capture launches nothing and copies the capture's message into
// session_error, which the next frames show.
TEST_F(NewSessionScene, ScreenshotNotReadyGivesErrorLine) {
    m.new_session.installed = std::vector<std::string>{"codex"};
    inputs.new_session.screenshot = true;
    m.new_session.screenshot = {model::Capture::State::Failed, "", "No display"};
    settle();
    keys.record(input::KeyPress{kEnter});
    frame();
    EXPECT_EQ(state.session_error, "No display");
    EXPECT_EQ(count<app::actions::LaunchSession>(), 0u);
    settle();
    EXPECT_TRUE(has("No display"));
}

}  // namespace

namespace {

using ui_test::find_rect;

// Samples the Start button 6 points in from its left edge on its middle row: enabled it must be
// bright amber, disabled darker with red above green above blue.
TEST(NewSessionPixels, StartIsAmberOrAmberAt35Percent) {
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    auto h = fixture::Harness::start(1);
    ASSERT_TRUE(h.ok()) << h.error().full_text();
    const struct {
        std::optional<std::vector<std::string>> installed;
        const char* label;
        bool bright;
    } cases[] = {{std::vector<std::string>{"codex"}, "Start Codex", true},
                 {std::nullopt, "Start session", false}};
    for (const auto& c : cases) {
        model::Model m;
        m.new_session.installed = c.installed;
        m.new_session.folders = {"/home/u/src"};
        model::Inputs inputs;
        model::UiState state;
        std::vector<app::Action> actions;
        fixture::RenderRequest req;
        req.size = ImVec2(380, 800);
        auto out = (*h)->render(req, [&](fixture::FrameContext& fc) {
            ui::ScreenContext ctx{m, inputs, state, actions, fc.assets, ui::Environment{"/home/u", 0, true}};
            sessions::new_session_form(ctx, 700);
        });
        ASSERT_TRUE(out.ok()) << out.error().full_text();
        // The harness returns the accessibility tree as JSON; find_rect looks the button's
        // rectangle up by its label.
        auto tree = pv::json::parse(out->accessibility);
        ASSERT_TRUE(tree.ok());
        const auto rect = find_rect(*tree, c.label);
        ASSERT_TRUE(rect) << c.label;
        const std::uint8_t* p =
            out->image.pixel(static_cast<int>(rect->Min.x + 6), static_cast<int>(rect->GetCenter().y));
        if (c.bright) {
            EXPECT_GT(p[0], 235) << c.label;
            EXPECT_NEAR(p[1], 184, 12) << c.label;
            EXPECT_NEAR(p[2], 69, 15) << c.label;
        } else {
            EXPECT_LT(p[0], 170) << c.label;
            EXPECT_GT(p[0], 60) << c.label;
            EXPECT_GT(p[0], p[1]) << c.label;
            EXPECT_GT(p[1], p[2]) << c.label;
        }
    }
}

}  // namespace

namespace {

// Outside text at its worst: odd app names, an empty or root home, unknown
// kinds and model ids with spaces. Nothing crashes, and the task folder the
// field shows is the one the launch gets, one segment below the tasks folder.
TEST_F(NewSessionScene, BadInputStaysInTheFolderShown) {
    // Worked rows: a blank name and ".." both give the App folder; "../../etc" under home "/"
    // becomes the single segment "..-..-etc"; an empty home gives a path from the root.
    const struct {
        const char* name;
        const char* home;
        const char* document;
        const char* folder;
    } cases[] = {
        {"   ", "/home/ada", nullptr, "/home/ada/Documents/Pyrvane Tasks/App"},
        {"..", "/home/ada", nullptr, "/home/ada/Documents/Pyrvane Tasks/App"},
        {"../../etc", "/", nullptr, "/Documents/Pyrvane Tasks/..-..-etc"},
        {"Notes", "", "notes.txt", "/Documents/Pyrvane Tasks/Notes"},
    };
    for (const auto& c : cases) {
        // An unknown kind listed first becomes the launch's kind, and a model id with spaces
        // passes through untouched.
        m.new_session.installed = std::vector<std::string>{"unknown kind", "codex"};
        m.new_session.models["unknown kind"] = models(3);
        m.new_session.models["unknown kind"].models[0].id = "id with spaces";
        model::AppContext app;
        app.name = c.name;
        if (c.document) app.document = c.document;
        m.new_session.task_app = app;
        inputs.new_session.task = true;
        inputs.new_session.prompt = "go";
        inputs.new_session.model = "id with spaces";
        actions.clear();
        // No settle here: the form launches on the very frame it first draws, given the Enter
        // recorded before it.
        keys.begin_frame();
        keys.record(input::KeyPress{kEnter});
        keys.begin_frame();
        gui.frame([&] {
            ui::ScreenContext ctx{m, inputs, state, actions, images, {c.home, 0, true}};
            sessions::new_session_form(ctx, 300);
        });
        ASSERT_EQ(count<app::actions::LaunchSession>(), 1u) << c.name;
        const auto& launch = std::get<app::actions::LaunchSession>(actions.back().v).launch;
        EXPECT_EQ(launch.folder, c.folder) << c.name;
        EXPECT_EQ(launch.kind, "unknown kind");
        EXPECT_EQ(launch.model, "id with spaces");
    }
}

// With a task on and the prompt empty, hovering Start shows hover text; once a prompt is typed,
// the same tooltip window is no longer active.
TEST_F(NewSessionScene, TaskHoverTextWhenNothingTyped) {
    m.new_session.installed = std::vector<std::string>{"codex"};
    model::AppContext app;
    app.name = "Notes";
    m.new_session.task_app = app;
    inputs.new_session.task = true;
    settle();
    ASSERT_NE(start(), nullptr);
    const ImVec2 at = start()->rect.GetCenter();
    for (int i = 0; i < 3; ++i) frame({at, false});
    // The tooltip window is looked up once and kept, since ImGui keeps windows between frames, and
    // the second check reads the same one.
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active || tip->WasActive);
    inputs.new_session.prompt = "tidy the notes";
    for (int i = 0; i < 3; ++i) frame({at, false});
    EXPECT_FALSE(tip->Active) << "no hover text once something is typed";
}

}  // namespace
