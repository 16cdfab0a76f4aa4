// The New Session form's side of the App: opening the form, the kind and its
// model lists, the numbered screenshot and the home folder rule. The engine
// is a script that records the lines written to it.
#include <gtest/gtest.h>

#include <thread>

#include "app/app.h"
#include "app/home_folder.h"
#include "app_support.h"
#include "common/json/reader.h"
#include "fake_backends.h"

namespace {

using app_test::Harness;
using app_test::hello;
using model::Capture;
using model::View;
using pv::json::Value;
using State = model::Capture::State;
using namespace std::chrono_literals;

// Parses an engine event from JSON text. A parse failure is recorded against the test with the
// offending text, and an empty Value comes back so the test can run on.
Value ev(std::string_view text) {
    auto parsed = pv::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? std::move(*parsed) : Value();
}

// Builds an App over the test harness with fake backends. The fakes are kept in a shared_ptr so a
// test can change their screenshot function after the App exists, as the screenshot worker test
// does.
struct Fixture {
    Harness h;
    std::shared_ptr<app_test::FakeBackends> backends = std::make_shared<app_test::FakeBackends>();
    std::unique_ptr<app::App> a;

    explicit Fixture(bool ready = true) {
        // The fakes go on the harness before make(), so the App is built with them and not with
        // the harness's own.
        h.backends = backends;
        a = h.make();
        a->model.prefs.computer_use = false;
        // The hello event makes the engine available. Fixture(false) skips it to test behaviour
        // without an engine.
        if (ready) a->handle_engine_event(hello());
        // Lines written during setup are dropped, so each test sees only the lines its own actions
        // wrote. Request ids still count on from here: a test's first request is shell-1.
        h.engine->lines.clear();
    }
    // Runs frames until `done`, for the workers' posts.
    bool frames_until(const std::function<bool()>& done) {
        // Polls on the real steady clock, not the harness clock, because the worker runs on its
        // own thread. It gives up after 20 s and returns false, so the caller's ASSERT fails
        // instead of hanging.
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            a->update();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

// Builds a foreground app whose id is derived from its name; "gedit" gives "org.example.gedit".
model::AppContext front_app(std::string name, bool terminal) {
    model::AppContext app;
    app.name = std::move(name);
    app.id = "org.example." + app.name;
    app.is_terminal = terminal;
    return app;
}

// Each case sets up the state before opening, then checks what the form, the model and the engine
// lines show afterwards.
TEST(NewSession, OpeningTheForm) {
    struct Case {
        const char* name;
        // An empty vector means the engine reported and nothing is installed; nullopt means no
        // report has come yet.
        std::optional<std::vector<std::string>> installed;  // none: not reported yet
        bool in_pyrvane = false;
        bool prefer_terminal = false;
        bool prefer_screenshot = false;
        std::optional<model::AppContext> front;
        // Expected.
        std::optional<std::string> kind;
        std::optional<std::string> model;
        bool open_in_terminal = false;
        bool task = false;
        State capture = State::None;
        std::vector<std::string> lines;
    };
    // Every case expects this refresh first, with shell-1. Where a kind is chosen, its models
    // request follows with shell-2.
    const std::string refresh = R"({"requestId":"shell-1","type":"installed.refresh"})";
    // Fields run in Case order: name, installed, in_pyrvane, the two preferences, front app, then
    // the expected kind, model, terminal flag, task, capture state and lines. In the first case
    // the terminal is chosen without the preference because in_pyrvane is false.
    const Case cases[] = {
        {"no installed report yet: no kind, no model request, a terminal",
         std::nullopt,
         false,
         false,
         false,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         true,
         false,
         State::None,
         {refresh}},
        {"an empty report: no kind either",
         std::vector<std::string>{},
         true,
         false,
         false,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         false,
         false,
         State::None,
         {refresh}},
        {"the first installed kind with its remembered model",
         std::vector<std::string>{"codex", "claude"},
         true,
         false,
         false,
         std::nullopt,
         "codex",
         "gpt-5",
         false,
         false,
         State::None,
         {refresh, R"({"kind":"codex","requestId":"shell-2","type":"models"})"}},
        {"a kind without a remembered model",
         std::vector<std::string>{"claude"},
         true,
         false,
         false,
         std::nullopt,
         "claude",
         std::nullopt,
         false,
         false,
         State::None,
         {refresh, R"({"kind":"claude","requestId":"shell-2","type":"models"})"}},
        {"the terminal preference wins over running inside",
         std::vector<std::string>{},
         true,
         true,
         false,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         true,
         false,
         State::None,
         {refresh}},
        {"the screenshot preference",
         std::vector<std::string>{},
         true,
         false,
         true,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         false,
         false,
         State::Capturing,
         {refresh}},
        {"an app in front: a task with a screenshot",
         std::vector<std::string>{},
         true,
         false,
         false,
         front_app("gedit", false),
         std::nullopt,
         std::nullopt,
         false,
         true,
         State::Capturing,
         {refresh}},
        {"a terminal in front is no task",
         std::vector<std::string>{},
         true,
         false,
         false,
         front_app("xterm", true),
         std::nullopt,
         std::nullopt,
         false,
         false,
         State::None,
         {refresh}},
    };
    // Each case gets a fresh Fixture, so request ids and preferences don't leak between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.h.services->foreground = c.front;
        f.a->model.new_session.installed = c.installed;
        f.a->model.new_session.in_pyrvane_available = c.in_pyrvane;
        f.a->model.prefs.open_in_terminal = c.prefer_terminal;
        f.a->model.prefs.screenshot_new_sessions = c.prefer_screenshot;
        // Only codex has a remembered model, which is why the claude case expects no model.
        f.a->model.prefs.model_by_kind = {{"codex", "gpt-5"}};
        // What the last opening left behind goes.
        f.a->inputs.new_session.folder = "/old";
        f.a->model.new_session.launch_error = "old failure";
        f.a->model.new_session.screenshot = Capture{State::Failed, {}, "old"};

        f.a->apply_action(app::Action::OpenNewSession{});

        const model::NewSessionForm& form = f.a->inputs.new_session;
        EXPECT_EQ(f.a->model.panel, View::NewSession);
        EXPECT_EQ(form.kind, c.kind);
        EXPECT_EQ(form.model, c.model);
        EXPECT_EQ(form.open_in_terminal, c.open_in_terminal);
        EXPECT_EQ(form.task, c.task);
        // The form's screenshot switch is on exactly in the cases where a capture is expected to
        // be running.
        EXPECT_EQ(form.screenshot, c.capture == State::Capturing);
        EXPECT_EQ(f.a->model.new_session.task_app.has_value(), c.task);
        EXPECT_FALSE(form.folder);
        EXPECT_FALSE(f.a->model.new_session.launch_error);
        EXPECT_EQ(f.a->model.new_session.screenshot.state, c.capture);
        EXPECT_EQ(f.h.engine->lines, c.lines);
    }
}

// A second OpenNewSession while the panel already shows closes it. No installed refresh is sent
// then.
TEST(NewSession, OpeningItWhileItShowsClosesThePanel) {
    Fixture f;
    f.a->set_view(View::NewSession);
    f.a->apply_action(app::Action::OpenNewSession{});
    EXPECT_EQ(f.a->model.panel, std::nullopt);
    EXPECT_TRUE(f.h.engine->lines.empty());
}

// ChooseKind replaces the typed model "opus" with the kind's remembered one. It also drops the
// cached codex list, and cancels only the pending requests for that kind.
TEST(NewSession, ChoosingAKindTakesItsModelAndAsksForItsList) {
    Fixture f;
    f.a->model.prefs.model_by_kind = {{"codex", "gpt-5"}};
    f.a->inputs.new_session.model = "opus";
    f.a->model.new_session.models["codex"] = model::ModelList{};
    // An older request for the kind: its late result is dropped.
    f.a->pending["shell-0"] = app::pending::Models{"codex"};
    f.a->pending["shell-00"] = app::pending::Models{"claude"};

    f.a->apply_action(app::Action::ChooseKind{"codex"});
    EXPECT_EQ(f.a->inputs.new_session.kind, "codex");
    EXPECT_EQ(f.a->inputs.new_session.model, "gpt-5");
    EXPECT_FALSE(f.a->model.new_session.models.contains("codex"));  // loading
    EXPECT_FALSE(f.a->pending.contains("shell-0"));
    EXPECT_TRUE(f.a->pending.contains("shell-00"));
    EXPECT_EQ(f.h.engine->lines,
              (std::vector<std::string>{R"({"kind":"codex","requestId":"shell-1","type":"models"})"}));
    // The answer to the cancelled shell-0 arrives late. It must not fill the list that is now
    // loading.
    f.a->handle_engine_event(
        ev(R"({"type":"models","requestId":"shell-0","kind":"codex","choosable":true})"));
    EXPECT_FALSE(f.a->model.new_session.models.contains("codex"));

    // Claude has no remembered model, so the model goes back to nullopt instead of keeping gpt-5.
    f.a->apply_action(app::Action::ChooseKind{"claude"});
    EXPECT_EQ(f.a->inputs.new_session.model, std::nullopt);
}

TEST(NewSession, ModelsWithoutTheEngineSaySo) {
    // No hello was sent, so the engine counts as unavailable.
    Fixture f(false);
    f.a->apply_action(app::Action::RequestModels{"claude"});
    ASSERT_TRUE(f.a->model.new_session.models.contains("claude"));
    const model::ModelList& list = f.a->model.new_session.models["claude"];
    // The list is still choosable with an error and no pending entry, so the form can show the
    // message and Retry.
    EXPECT_TRUE(list.choosable);
    EXPECT_TRUE(list.models.empty());
    EXPECT_EQ(list.error, "Pyrvane's engine isn't available. Retry when it reconnects.");
    EXPECT_TRUE(f.a->pending.empty());
}

// The form opened before the installed agents were known shows the first
// one once they are: its model list is asked for then, once.
TEST(NewSession, TheShownKindsModelsAreAskedForOnceItIsKnown) {
    Fixture f;
    // The lines that ask for Claude Code's models (the harness's are asked
    // for on their own while the form shows).
    auto claude_requests = [&f] {
        // Counts lines that ask for claude's models. Both substrings must appear, so requests for
        // other kinds don't count.
        int n = 0;
        for (const std::string& line : f.h.engine->lines)
            n += line.find(R"({"kind":"claude",)") != std::string::npos &&
                 line.find(R"("type":"models")") != std::string::npos;
        return n;
    };
    f.a->apply_action(app::Action::OpenNewSession{});
    // Right after opening there is no installed report, so no kind is chosen and no claude request
    // goes out.
    f.a->update();
    EXPECT_EQ(claude_requests(), 0);  // no kind yet, nothing to ask for

    f.a->handle_engine_event(
        ev(R"({"type":"installed","installed":{"kinds":["claude"],"signedIn":[],"neverSetUp":[]}})"));
    // Two updates after the report still give one request, so repeated frames must not ask again.
    f.a->update();
    f.a->update();
    EXPECT_EQ(claude_requests(), 1);
}

// A model request the engine never answers ends: the list says so and can be
// asked for again, instead of loading for ever.
TEST(NewSession, AnUnansweredModelRequestEnds) {
    // The timeout runs on the harness clock. After 59 s the list is still loading; the next
    // second, 60 s in all, ends the request.
    Fixture f;
    f.a->apply_action(app::Action::RequestModels{"claude"});
    ASSERT_EQ(f.a->pending.size(), 1u);
    f.h.clock->advance(59s);
    f.a->update();
    EXPECT_FALSE(f.a->model.new_session.models.contains("claude"));  // still loading
    f.h.clock->advance(1s);
    f.a->update();
    EXPECT_TRUE(f.a->pending.empty());
    ASSERT_TRUE(f.a->model.new_session.models.contains("claude"));
    EXPECT_EQ(f.a->model.new_session.models["claude"].error,
              "Pyrvane's engine didn't send the model list in time. Retry.");
    // A late answer changes nothing; Retry asks again.
    f.a->handle_engine_event(ev(R"({"type":"models","requestId":"shell-1","kind":"claude","choosable":true,)"
                                R"("models":[],"error":null})"));
    EXPECT_TRUE(f.a->model.new_session.models["claude"].error.has_value());
    // Retry is a plain RequestModels. It adds a fresh pending entry, so the list can load again.
    f.a->apply_action(app::Action::RequestModels{"claude"});
    EXPECT_EQ(f.a->pending.size(), 1u);
}

// In every view, refresh_vesmark_models drops the cached vesmark list and its pending shell-0. It
// sends a new request, shell-1, only when the panel is NewSession or Routines.
TEST(NewSession, TheHarnessModelsAreAskedForAgainOnlyWhereTheyShow) {
    const std::optional<View> views[] = {std::nullopt, View::Inbox, View::NewSession, View::Routines};
    for (const auto& view : views) {
        Fixture f;
        f.a->model.panel = view;
        f.a->model.new_session.models["vesmark"] = model::ModelList{};
        f.a->pending["shell-0"] = app::pending::Models{"vesmark"};
        f.a->refresh_vesmark_models();
        const bool shown = view == View::NewSession || view == View::Routines;
        EXPECT_FALSE(f.a->model.new_session.models.contains("vesmark"));
        EXPECT_FALSE(f.a->pending.contains("shell-0"));
        EXPECT_EQ(f.h.engine->lines.size(), shown ? 1u : 0u);
        EXPECT_EQ(f.a->pending.contains("shell-1"), shown);
    }
}

// Each capture result carries the generation it was asked under. Only a result for the current
// generation, with the switch still on, changes the screenshot state.
TEST(NewSession, ScreenshotResultsOfTheCurrentRequestOnly) {
    struct Case {
        const char* name;
        // Runs after the request and before its result, to stage a retake or a switch change.
        std::function<void(app::App&)> between;  // after the request, before its result
        pv::Result<std::filesystem::path> result;
        Capture want;
    };
    const std::filesystem::path shot = "/shots/a.png";
    const Case cases[] = {
        {"a saved picture", [](app::App&) {}, shot, Capture{State::Ready, shot.string(), {}}},
        {"a refusal asks for permission", [](app::App&) {}, pv::Error("permission denied"),
         Capture{State::PermissionNeeded, {}, {}}},
        {"a cancelled dialog too", [](app::App&) {}, pv::Error("the user cancelled the request"),
         Capture{State::PermissionNeeded, {}, {}}},
        {"another failure shows its text", [](app::App&) {},
         pv::Error("Linux couldn't capture the screen").context("no display"),
         Capture{State::Failed, {}, "no display: Linux couldn't capture the screen"}},
        {"the switch went off: the late picture is dropped",
         [](app::App& a) { a.apply_action(app::Action::SetScreenshot{false}); }, shot, Capture{}},
        {"a retake: the older result is dropped",
         [](app::App& a) { a.apply_action(app::Action::RetakeScreenshot{}); }, shot,
         Capture{State::Capturing, {}, {}}},
        {"the switch is off without a new request: no picture",
         [](app::App& a) { a.inputs.new_session.screenshot = false; }, shot, Capture{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.a->apply_action(app::Action::SetScreenshot{true});
        EXPECT_TRUE(f.a->inputs.new_session.screenshot);
        EXPECT_EQ(f.a->model.new_session.screenshot.state, State::Capturing);
        // The generation is saved before `between` runs. That way a retake inside it makes this
        // result stale, and the state stays Capturing for the new request.
        const std::uint64_t asked = f.a->capture_generation;
        c.between(*f.a);
        // Delivers the result directly, with no worker, so each case controls the timing exactly.
        f.a->on_capture_result(asked, c.result);
        EXPECT_EQ(f.a->model.new_session.screenshot, c.want);
    }
}

// With the switch off, Retake and Allow must do nothing: no new generation, and the
// PermissionNeeded state stays. Once the switch is on, Allow starts generation 1.
TEST(NewSession, RetakeAndAllowNeedTheSwitchOn) {
    Fixture f;
    f.a->model.new_session.screenshot = Capture{State::PermissionNeeded, {}, {}};
    for (app::Action action :
         {app::Action(app::Action::RetakeScreenshot{}), app::Action(app::Action::AllowScreenCapture{})}) {
        f.a->apply_action(std::move(action));
        EXPECT_EQ(f.a->capture_generation, 0u);
        EXPECT_EQ(f.a->model.new_session.screenshot.state, State::PermissionNeeded);
    }
    f.a->inputs.new_session.screenshot = true;
    f.a->apply_action(app::Action::AllowScreenCapture{});
    EXPECT_EQ(f.a->capture_generation, 1u);
    EXPECT_EQ(f.a->model.new_session.screenshot.state, State::Capturing);
}

TEST(NewSession, TheScreenshotWorkerSavesThroughTheBackends) {
    Fixture f;
    // A fake capture that succeeds. The real worker delivers its result through update(), which
    // frames_until keeps calling.
    f.backends->screenshot = [] {
        return pv::Result<std::filesystem::path>(std::filesystem::path("/s/1.png"));
    };
    f.a->apply_action(app::Action::SetScreenshot{true});
    ASSERT_TRUE(f.frames_until([&] { return f.a->model.new_session.screenshot.state != State::Capturing; }));
    EXPECT_EQ(f.a->model.new_session.screenshot, (Capture{State::Ready, "/s/1.png", {}}));

    // A failed capture: the form says why.
    f.backends->screenshot = nullptr;
    f.a->apply_action(app::Action::RetakeScreenshot{});
    ASSERT_TRUE(f.frames_until([&] { return f.a->model.new_session.screenshot.state != State::Capturing; }));
    EXPECT_EQ(f.a->model.new_session.screenshot,
              (Capture{State::Failed, {}, "Linux couldn't capture the screen"}));
}

// The home folder comes from USERPROFILE when it is an absolute path like "/srv/profile". A
// relative or empty USERPROFILE falls back to HOME, and with neither set the result is an empty
// string.
TEST(NewSession, HomeFolder) {
    struct Case {
        const char* profile;
        const char* home;
        const char* want;
    };
    const Case cases[] = {
        {nullptr, "/home/ada", "/home/ada"},
        {"/srv/profile", "/home/ada", "/srv/profile"},
        {"relative/profile", "/home/ada", "/home/ada"},
        {"", "/home/ada", "/home/ada"},
        {nullptr, nullptr, ""},
        {"/srv/profile", nullptr, "/srv/profile"},
    };
    for (const Case& c : cases) {
        // Unset variables are shown as "-" in the trace, so the failing case can be told apart.
        SCOPED_TRACE(std::string(c.profile ? c.profile : "-") + " " + (c.home ? c.home : "-"));
        // The lookup returns the case's values for USERPROFILE and HOME, and nullptr for any other
        // name.
        auto env = [&](const char* name) -> const char* {
            if (std::string_view(name) == "USERPROFILE") return c.profile;
            if (std::string_view(name) == "HOME") return c.home;
            return nullptr;
        };
        EXPECT_EQ(app::home_folder(env), c.want);
    }
}

}  // namespace
