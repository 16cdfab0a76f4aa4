// The New Session form's rules without drawing: folders, the Start button,
// the launch record and the model search texts.
#include <gtest/gtest.h>

#include "ui/sessions/launch_rules.h"
#include "ui/sessions/model_search.h"

namespace {

using model::Capture;

// Builds an AppContext for the tables. An empty id is how these tests say "no id", and the launch
// test relies on this: the app key then falls back to the name.
model::AppContext app(std::string name, std::string id = "", std::optional<std::string> document = {}) {
    model::AppContext a;
    a.name = std::move(name);
    a.id = std::move(id);
    a.document = std::move(document);
    return a;
}

// Keeps the pairs in the given order. The index lists expected by the search tests count positions
// in this order.
model::ModelList list_of(std::vector<std::pair<std::string, std::string>> id_label, bool choosable = true) {
    model::ModelList l;
    l.choosable = choosable;
    for (auto& [id, label] : id_label) {
        model::ModelOption o;
        o.id = id;
        o.label = label;
        l.models.push_back(o);
    }
    return l;
}

// Both separators count, and the last one of either kind splits the path, so "a/b\c" gives "a/b".
// A root keeps its separator ("/x" gives "/", "C:\doc.txt" gives "C:\"). "/" is its own parent. A
// bare name or an empty path has no folder.
TEST(SessionFolders, ParentFolder) {
    const struct {
        const char* path;
        std::optional<std::string> want;
    } cases[] = {
        {"/a/b.txt", "/a"},
        {"/x", "/"},
        {"C:\\doc.txt", "C:\\"},
        {"C:\\a\\b.txt", "C:\\a"},
        {"doc.txt", std::nullopt},
        {"", std::nullopt},
        {"/", "/"},
        {"a/b\\c", "a/b"},
        {"\\x", "\\"},
    };
    // Streaming the path names the failing row, because the loop otherwise reports only the line
    // number.
    for (const auto& c : cases) EXPECT_EQ(sessions::parent_folder(c.path), c.want) << c.path;
}

// The folder is home, then Documents, then "Pyrvane Tasks", then a cleaned app name. It uses
// home's separator style, and a trailing separator on home is not doubled. The name is trimmed and
// each '/', ':' and '\' becomes '-'. For example, " / : " becomes "/ :" and then "- -". A name
// that is blank, "." or ".." after trimming becomes "App". "../.." survives, but only as the
// single segment "..-..". An empty home and "/" both lead to "/Documents".
TEST(SessionFolders, DefaultTaskFolder) {
    const struct {
        const char* name;
        const char* home;
        const char* want;
    } cases[] = {
        {"Notes", "/home/ada", "/home/ada/Documents/Pyrvane Tasks/Notes"},
        {"Notes", "/home/ada/", "/home/ada/Documents/Pyrvane Tasks/Notes"},
        {"Notes", "C:\\Users\\ada\\", "C:\\Users\\ada\\Documents\\Pyrvane Tasks\\Notes"},
        {"a/b:c\\d", "/h", "/h/Documents/Pyrvane Tasks/a-b-c-d"},
        {" / : ", "/h", "/h/Documents/Pyrvane Tasks/- -"},
        {"   ", "/h", "/h/Documents/Pyrvane Tasks/App"},
        {"", "/h", "/h/Documents/Pyrvane Tasks/App"},
        {"..", "/h", "/h/Documents/Pyrvane Tasks/App"},
        {" . ", "/h", "/h/Documents/Pyrvane Tasks/App"},
        {"../..", "/h", "/h/Documents/Pyrvane Tasks/..-.."},
        {"Notes", "", "/Documents/Pyrvane Tasks/Notes"},
        {"Notes", "/", "/Documents/Pyrvane Tasks/Notes"},
    };
    // Only task_app is set, so the name alone drives the result.
    for (const auto& c : cases) {
        model::NewSessionModel m;
        m.task_app = app(c.name);
        EXPECT_EQ(sessions::default_task_folder(m, c.home), c.want) << c.name << " in " << c.home;
    }
    // With no task app there is nothing to name the folder after, so the result is empty.
    EXPECT_EQ(sessions::default_task_folder(model::NewSessionModel{}, "/h"), std::nullopt);
    // However long the name, the folder is one segment below the tasks folder.
    model::NewSessionModel m;
    // This checks only that a 300-character name stays one segment deep. Its length is not
    // asserted.
    m.task_app = app(std::string(300, 'x'));
    const auto long_one = sessions::default_task_folder(m, "/h");
    ASSERT_TRUE(long_one);
    EXPECT_EQ(sessions::parent_folder(*long_one), "/h/Documents/Pyrvane Tasks");
}

// The home prefix becomes "~" only at a separator boundary, so "/home/adam" is not under
// "/home/ada". An empty home returns the path unchanged. A Windows path keeps its backslash after
// "~".
TEST(SessionFolders, HomeRelative) {
    const struct {
        const char* path;
        const char* home;
        const char* want;
    } cases[] = {
        {"/home/ada", "/home/ada", "~"},
        {"/home/ada/src", "/home/ada", "~/src"},
        {"/home/adam/src", "/home/ada", "/home/adam/src"},
        {"/srv", "/home/ada", "/srv"},
        {"/home/ada", "", "/home/ada"},
        {"C:\\Users\\ada\\x", "C:\\Users\\ada", "~\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(sessions::home_relative(c.path, c.home), c.want) << c.path;
}

// The order the table pins down: a picked folder wins. Next, in task mode with an app, come the
// document's folder, then a remembered folder, then the default task folder under "/h". After that
// comes the first suggested folder. With none of these the result is empty. The task wish without
// an app, or an app with the wish off, goes straight to the suggestions.
TEST(SessionFolders, EffectiveFolder) {
    model::Prefs prefs;
    // One entry is keyed by app id and one by app name. "Plain" has no id, so its lookup can only
    // match by name.
    prefs.task_folder_by_app = {{"org.notes", "/remembered"}, {"Plain", "/by-name"}};
    const struct {
        const char* what;
        std::optional<std::string> picked;
        bool task;
        std::optional<model::AppContext> app;
        std::vector<std::string> folders;
        std::optional<std::string> want;
    } cases[] = {
        {"picked wins", "/p", true, app("Notes", "org.notes", "/d/x.txt"), {"/s"}, "/p"},
        {"first suggestion", {}, false, std::nullopt, {"/s1", "/s2"}, "/s1"},
        {"nothing at all", {}, false, std::nullopt, {}, std::nullopt},
        {"document's folder", {}, true, app("Notes", "org.notes", "/d/x.txt"), {"/s"}, "/d"},
        {"document in a drive root", {}, true, app("Notes", "org.notes", "C:\\x.txt"), {}, "C:\\"},
        {"document without folder", {}, true, app("Notes", "org.notes", "x.txt"), {}, "/remembered"},
        {"remembered by name", {}, true, app("Plain"), {}, "/by-name"},
        {"task folder", {}, true, app("Other", "o"), {"/s"}, "/h/Documents/Pyrvane Tasks/Other"},
        {"task wish without app", {}, true, std::nullopt, {"/s"}, "/s"},
        {"wish off ignores app", {}, false, app("Notes", "org.notes", "/d/x.txt"), {"/s"}, "/s"},
    };
    // The form and model are fresh for each row, while prefs and home are shared.
    for (const auto& c : cases) {
        model::NewSessionForm form;
        form.folder = c.picked;
        form.task = c.task;
        model::NewSessionModel m;
        m.task_app = c.app;
        m.folders = c.folders;
        EXPECT_EQ(sessions::effective_folder(form, m, prefs, "/h"), c.want) << c.what;
    }
    // A terminal is never a task's app.
    model::NewSessionForm form;
    form.task = true;
    model::NewSessionModel m;
    m.task_app = app("Term", "t", "/d/x");
    m.task_app->is_terminal = true;
    EXPECT_EQ(sessions::effective_folder(form, m, prefs, "/h"), std::nullopt);
}

// Only these points are checked: 300 and 0 both give 220, and 500 gives 350.
TEST(SessionForm, ScrollHeight) {
    EXPECT_EQ(sessions::form_scroll_height(300), 220);
    EXPECT_EQ(sessions::form_scroll_height(500), 350);
    EXPECT_EQ(sessions::form_scroll_height(0), 220);
}

// Label rules: "Start <kind>" uses the chosen kind, else the first installed one. "codex" shows as
// Codex, "claude" as Claude Code, and unknown kinds are capitalised. With no kind it shows "Start
// session". Task mode says "Start task", and launching overrides both with "Starting…". The button
// is disabled with no kind, no folder, while launching, or while a requested screenshot is still
// capturing. A failed capture does not block. A chosen kind need not be installed.
TEST(SessionForm, StartLabelAndEnabled) {
    const struct {
        const char* what;
        std::optional<std::vector<std::string>> installed;
        std::optional<std::string> kind;
        bool task;
        std::string prompt;
        bool launching;
        bool screenshot;
        Capture::State capture;
        std::vector<std::string> folders;
        bool enabled;
        const char* label;
        bool hover;
    } cases[] = {
        {"unknown installed",
         std::nullopt,
         {},
         false,
         "",
         false,
         false,
         Capture::State::None,
         {"/s"},
         false,
         "Start session",
         false},
        {"empty installed",
         std::vector<std::string>{},
         {},
         false,
         "",
         false,
         false,
         Capture::State::None,
         {"/s"},
         false,
         "Start session",
         false},
        {"first installed",
         std::vector<std::string>{"codex", "claude"},
         {},
         false,
         "",
         false,
         false,
         Capture::State::None,
         {"/s"},
         true,
         "Start Codex",
         false},
        {"chosen kind",
         std::vector<std::string>{"codex"},
         "claude",
         false,
         "",
         false,
         false,
         Capture::State::None,
         {"/s"},
         true,
         "Start Claude Code",
         false},
        {"no folder",
         std::vector<std::string>{"codex"},
         {},
         false,
         "",
         false,
         false,
         Capture::State::None,
         {},
         false,
         "Start Codex",
         false},
        {"launching",
         std::vector<std::string>{"codex"},
         {},
         false,
         "",
         true,
         false,
         Capture::State::None,
         {"/s"},
         false,
         "Starting…",
         false},
        {"capturing",
         std::vector<std::string>{"codex"},
         {},
         false,
         "",
         false,
         true,
         Capture::State::Capturing,
         {"/s"},
         false,
         "Start Codex",
         false},
        {"capturing, switch off",
         std::vector<std::string>{"codex"},
         {},
         false,
         "",
         false,
         false,
         Capture::State::Capturing,
         {"/s"},
         true,
         "Start Codex",
         false},
        {"failed capture still enabled",
         std::vector<std::string>{"codex"},
         {},
         false,
         "",
         false,
         true,
         Capture::State::Failed,
         {"/s"},
         true,
         "Start Codex",
         false},
        {"task, blank prompt",
         std::vector<std::string>{"codex"},
         {},
         true,
         " \n\t",
         false,
         false,
         Capture::State::None,
         {},
         false,
         "Start task",
         true},
        {"task, prompt",
         std::vector<std::string>{"codex"},
         {},
         true,
         "fix it",
         false,
         false,
         Capture::State::None,
         {},
         true,
         "Start task",
         false},
        {"task, launching",
         std::vector<std::string>{"codex"},
         {},
         true,
         "",
         true,
         false,
         Capture::State::None,
         {},
         false,
         "Starting…",
         false},
        {"unknown kind",
         std::vector<std::string>{"zed-agent"},
         {},
         false,
         "",
         false,
         false,
         Capture::State::None,
         {"/s"},
         true,
         "Start Zed-agent",
         false},
    };
    // Every row sets the task app "Notes". Task rows with no suggested folders still get a folder,
    // the default task folder under "/h", so only the prompt decides.
    for (const auto& c : cases) {
        model::NewSessionForm form;
        form.kind = c.kind;
        form.task = c.task;
        form.prompt = c.prompt;
        form.screenshot = c.screenshot;
        model::NewSessionModel m;
        m.installed = c.installed;
        m.launching = c.launching;
        m.screenshot.state = c.capture;
        m.folders = c.folders;
        m.task_app = app("Notes", "org.notes");
        // Hover text appears only for a blank task prompt, and whitespace counts as blank. It
        // names the task app.
        const auto s = sessions::start_state(form, m, model::Prefs{}, "/h");
        EXPECT_EQ(s.enabled, c.enabled) << c.what;
        EXPECT_EQ(s.label, c.label) << c.what;
        EXPECT_EQ(s.hover.has_value(), c.hover) << c.what;
        if (c.hover) {
            EXPECT_EQ(s.hover, "Type what it should do in Notes first.") << c.what;
        }
    }
}

// One base form and model are set up, and each row changes copies of them. The prefs turn the
// toolkit off and the bus on. The model has codex installed, one folder, in-product sessions
// available, a task app with a document, and a ready screenshot.
TEST(SessionForm, LaunchRecord) {
    model::Prefs prefs;
    prefs.toolkit_in_sessions = false;
    prefs.bus_for_sessions = true;
    model::NewSessionModel m;
    m.installed = std::vector<std::string>{"codex"};
    m.folders = {"/s"};
    m.in_pyrvane_available = true;
    m.task_app = app("Notes", "", "/d/n.txt");
    m.screenshot = {Capture::State::Ready, "/shot.png", ""};
    model::NewSessionForm form;
    // The padding shows the launch carries the prompt exactly as typed, untrimmed.
    form.prompt = "  as typed ";
    // The chosen model passes through only when the kind's list is choosable.
    form.model = "gpt-x";

    // change edits the copies before building, and check inspects the resulting launch.
    struct Case {
        const char* what;
        std::function<void(model::NewSessionForm&, model::NewSessionModel&)> change;
        std::function<void(const sessions::SessionLaunch&)> check;
    };
    const Case cases[] = {
        {"plain session", [](auto&, auto&) {},
         [](const sessions::SessionLaunch& l) {
             EXPECT_EQ(l.kind, "codex");
             EXPECT_EQ(l.folder, "/s");
             EXPECT_EQ(l.prompt, "  as typed ");
             EXPECT_FALSE(l.origin);
             EXPECT_FALSE(l.app_context);
             EXPECT_FALSE(l.app_key);
             EXPECT_TRUE(l.images.empty());
             EXPECT_FALSE(l.model);  // no list for the kind
             EXPECT_FALSE(l.screenshot);
             EXPECT_FALSE(l.toolkit);
             EXPECT_TRUE(l.bus);
             EXPECT_TRUE(l.background);
         }},
        {"model from a choosable list",
         [](auto&, auto& m) {
             // A choosable list lets "gpt-x" through even though the list's only id is "a".
             m.models["codex"] = list_of({{"a", "A"}});
         },
         [](const sessions::SessionLaunch& l) { EXPECT_EQ(l.model, "gpt-x"); }},
        {"no model from a list that is not choosable",
         [](auto&, auto& m) {
             // A list that is not choosable drops the model, even when its id matches.
             m.models["codex"] = list_of({{"gpt-x", "X"}}, false);
         },
         [](const sessions::SessionLaunch& l) { EXPECT_FALSE(l.model); }},
        {"terminal chosen", [](auto& f, auto&) { f.open_in_terminal = true; },
         [](const sessions::SessionLaunch& l) { EXPECT_FALSE(l.background); }},
        {"no in-product sessions",
         [](auto& f, auto& m) {
             // With no in-product sessions the launch runs in the foreground, even with the
             // terminal option off.
             f.open_in_terminal = false;
             m.in_pyrvane_available = false;
         },
         [](const sessions::SessionLaunch& l) { EXPECT_FALSE(l.background); }},
        {"screenshot only when asked for", [](auto& f, auto&) { f.screenshot = true; },
         [](const sessions::SessionLaunch& l) {
             // The path comes from the ready capture and is set only because form.screenshot is
             // on.
             EXPECT_EQ(l.screenshot, std::filesystem::path("/shot.png"));
         }},
        {"task mode, app without id", [](auto& f, auto&) { f.task = true; },
         [](const sessions::SessionLaunch& l) {
             // In task mode the app context is copied. The empty id makes the app key fall back to
             // the name. The folder becomes the document's folder, and the toolkit turns on
             // despite prefs saying off.
             ASSERT_TRUE(l.app_context);
             EXPECT_EQ(l.app_context->name, "Notes");
             EXPECT_EQ(l.app_key, "Notes");
             EXPECT_EQ(l.folder, "/d");
             EXPECT_TRUE(l.toolkit);
         }},
        {"task mode, app with id",
         [](auto& f, auto& m) {
             f.task = true;
             m.task_app->id = "org.notes";
         },
         [](const sessions::SessionLaunch& l) { EXPECT_EQ(l.app_key, "org.notes"); }},
    };
    // Copies keep each row's changes from leaking into the next row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = form;
        auto mm = m;
        c.change(f, mm);
        const auto launch = sessions::build_launch(f, mm, prefs, "/h");
        ASSERT_TRUE(launch);
        c.check(*launch);
    }
    // An empty model has no installed kinds and no chosen kind, so no launch is built.
    model::NewSessionModel none;
    EXPECT_FALSE(sessions::build_launch(form, none, prefs, "/h")) << "no kind";
}

// With the screenshot switched on, a failed capture reports its own message, the capture's third
// field. Other states that are not ready get one shared message. Only Ready launches. Error and
// launch never both appear.
TEST(SessionForm, StartWithScreenshotNotReady) {
    model::NewSessionModel m;
    m.installed = std::vector<std::string>{"codex"};
    m.folders = {"/s"};
    model::NewSessionForm form;
    form.screenshot = true;
    const struct {
        Capture capture;
        std::optional<std::string> error;
    } cases[] = {
        {{Capture::State::Failed, "", "No display"}, "No display"},
        {{Capture::State::None, "", ""}, "The screenshot isn't ready. Retake it, or turn it off."},
        {{Capture::State::PermissionNeeded, "", ""},
         "The screenshot isn't ready. Retake it, or turn it off."},
        {{Capture::State::Ready, "/p.png", ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Only the capture changes between rows, and the rest of m stays as set above.
        m.screenshot = c.capture;
        const auto out = sessions::press_start(form, m, model::Prefs{}, "/h");
        EXPECT_EQ(out.error, c.error);
        EXPECT_EQ(out.launch.has_value(), !c.error.has_value());
    }
}

// No choice shows "Default model". A known id shows its label, with " · group" added when the
// option has a group. An id not in the list is shown as typed.
TEST(ModelSearch, FieldText) {
    auto l = list_of({{"a", "Alpha"}, {"b", "Beta"}});
    l.models[1].group = "fast";
    EXPECT_EQ(sessions::model_field_text(l, std::nullopt), "Default model");
    EXPECT_EQ(sessions::model_field_text(l, "a"), "Alpha");
    EXPECT_EQ(sessions::model_field_text(l, "b"), "Beta · fast");
    EXPECT_EQ(sessions::model_field_text(l, "my model"), "my model");
}

// A blank query lists the first six options. Otherwise matching ignores case against labels and
// ids: "five" finds "GPT Five", and "m" finds all seven m-options. use_query_choice offers the
// query unless it is blank or its trimmed text equals an id exactly, case included. That is why "
// o3 " and "Sonnet-4" are not offered but "sonnet-4" is.
TEST(ModelSearch, CandidatesAndUseQuery) {
    const auto l = list_of({{"gpt-5", "GPT Five"},
                            {"o3", "Reasoner"},
                            {"Sonnet-4", "Sonnet"},
                            {"m4", "m4"},
                            {"m5", "m5"},
                            {"m6", "m6"},
                            {"m7", "m7"},
                            {"m8", "m8"},
                            {"m9", "m9"},
                            {"m10", "m10"}});
    const struct {
        const char* query;
        std::vector<std::size_t> want;
        std::optional<std::string> use;
    } cases[] = {
        {"", {0, 1, 2, 3, 4, 5}, std::nullopt},
        {"   ", {0, 1, 2, 3, 4, 5}, std::nullopt},
        {"SONNET", {2}, "SONNET"},
        {"five", {0}, "five"},
        {"m", {3, 4, 5, 6, 7, 8, 9}, "m"},
        {" o3 ", {1}, std::nullopt},
        {"sonnet-4", {2}, "sonnet-4"},  // an id match is exact, case included
        {"Sonnet-4", {2}, std::nullopt},
        {"my model", {}, "my model"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sessions::model_candidates(l, c.query), c.want) << c.query;
        EXPECT_EQ(sessions::use_query_choice(l, c.query), c.use) << c.query;
    }
}

// Every label contains "model", yet only eight come back, so a query result is capped at eight. A
// blank query stays at six. "9999" matches only its own option out of the 10000.
TEST(ModelSearch, ManyModels) {
    model::ModelList l;
    l.choosable = true;
    for (int i = 0; i < 10000; ++i)
        l.models.push_back({{}, "id-" + std::to_string(i), "Model " + std::to_string(i), {}});
    EXPECT_EQ(sessions::model_candidates(l, "9999"), std::vector<std::size_t>{9999});
    EXPECT_EQ(sessions::model_candidates(l, "").size(), 6u);
    EXPECT_EQ(sessions::model_candidates(l, "model").size(), 8u);
}

// Widths here are counted in characters, so the expected strings can be read by counting. The
// ellipsis takes one unit, and the rest is split with any extra going before it. Width 6 keeps
// 3+2, width 5 keeps 2+2, width 2 keeps 1+0, and width 0 leaves only "…". A fitting text is
// unchanged. Multibyte text is cut only between characters.
TEST(ModelSearch, MiddleElision) {
    const auto measure = [](std::string_view s) {
        float w = 0;
        for (unsigned char c : s)
            if ((c & 0xC0) != 0x80) w += 1;
        return w;
    };
    const struct {
        const char* text;
        float width;
        const char* want;
    } cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefgh", 6, "abc…gh"},  // five characters kept: three before, two after
        {"abcdefgh", 5, "ab…gh"},
        {"abcdefgh", 2, "a…"},
        {"abcdefgh", 0, "…"},
        {"äöüßéèêë", 4, "äö…ë"},
        {"", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sessions::elide_middle(c.text, c.width, measure), c.want) << c.text;
}

}  // namespace
