// The action dispatcher: for each kind done in place, the state before, the
// request lines written (compared as JSON with sorted keys) and the state
// after; then the rules of the engine request lines and the edge cases of
// the app-access controls, routines, chats and pickers.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "app/app.h"
#include "app/request_lines.h"
#include "app_support.h"
#include "common/json/reader.h"
#include "fake_backends.h"
#include "support/temp_dir.h"

namespace {

using app::Action;
using app_test::Harness;
using app_test::hello;
using pv::json::Value;
using namespace std::chrono_literals;

// Matches a requestId field whose value is a lowercase version-4 UUID (third group starting with
// 4, fourth with 8, 9, a or b). Group 1 is the bare id. Counter ids such as shell-1 and editor ids
// such as save-7 never match, so they stay as written.
const std::regex kUuidId(
    R"rx("requestId":"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})")rx");

// The lines with each random request id written as <uuid>.
std::vector<std::string> with_uuids_named(const std::vector<std::string>& lines) {
    // Each line is rewritten on its own and a line without a random id comes back unchanged. That
    // lets an expected list mix fixed ids with <uuid> and still compare element by element.
    std::vector<std::string> out;
    for (const std::string& line : lines)
        out.push_back(std::regex_replace(line, kUuidId, R"("requestId":"<uuid>")"));
    return out;
}

// Gives the first random id in a line, or nullopt when the requestId is a counter id or missing.
// Tests compare two of these to show each request got a fresh id; two nullopts would compare equal
// and fail EXPECT_NE.
std::optional<std::string> uuid_of(const std::string& line) {
    std::smatch m;
    if (!std::regex_search(line, m, kUuidId)) return std::nullopt;
    return m[1].str();
}

// A bad text fails the running test through EXPECT but still returns a default Value. The caller
// goes on, and later checks can report their own failures.
Value json(std::string_view text) {
    auto parsed = pv::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? std::move(*parsed) : Value();
}

// Only id, handle and can_reply vary. The kind is fixed, since no case here depends on it.
model::Agent agent(std::string id, std::string handle, bool can_reply) {
    model::Agent a;
    a.id = std::move(id);
    a.kind = "claude";
    a.handle = std::move(handle);
    a.can_reply = can_reply;
    return a;
}

// Every test and every inline case builds its own Fixture, so pending requests, toasts and written
// lines never carry over between cases.
struct Fixture {
    Harness h;
    std::shared_ptr<app_test::FakeBackends> fake = std::make_shared<app_test::FakeBackends>();
    std::unique_ptr<app::App> a;

    // The order matters: the backends are set before make(), the pref is set before the hello, and
    // the lines are cleared last. What a case compares is then only what its action wrote.
    Fixture() {
        h.backends = fake;
        a = h.make();
        a->model.prefs.computer_use = false;  // the hello then writes nothing of its own
        // The hello is taken in before any action, so requests can be written. The readiness
        // checks further down show what happens when it is missing.
        a->handle_engine_event(hello());
        // a1 can reply and a2 cannot. Ids such as a9 or gone stand for agents absent from this
        // list.
        a->model.agents = {agent("a1", "ada", true), agent("a2", "bob", false)};
        // Cases expect shell-1 as their first counter id, which shows the setup above took no
        // counter id.
        h.engine->lines.clear();
    }
    std::string toast() const { return a->model.toast ? a->model.toast->text : std::string("<none>"); }
    // Runs frames until `done` holds; false after 10 s.
    bool frames_until(const std::function<bool()>& done) {
        // The deadline is fixed once, before the first frame. Each pass runs one update, checks
        // done, then sleeps 1 ms so worker threads can post. It returns false only after 10
        // seconds without done holding.
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            a->update();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

// One row of the table below. before prepares the fixture, action builds the Action after that
// setup, lines lists the expected request lines with random ids shown as <uuid>, and after checks
// the state left behind.
struct InlineCase {
    const char* name;
    std::function<void(Fixture&)> before;
    std::function<Action()> action;
    std::vector<std::string> lines;
    std::function<void(Fixture&)> after;
};

TEST(Actions, InlineKinds) {
    // Used where a case needs no setup or no check after.
    auto nothing = [](Fixture&) {};
    const InlineCase cases[] = {
        {"focus keeps its pending entry",
         nothing,
         [] { return Action(Action::FocusAgent{"a1"}); },
         {R"({"agentId":"a1","requestId":"shell-1","type":"focus"})"},
         [](Fixture& f) {
             // Focus keeps a pending entry under the counter id it wrote, shell-1, holding the
             // agent id so the answer can be matched back to a1.
             ASSERT_EQ(f.a->pending.size(), 1u);
             EXPECT_EQ(std::get<app::pending::Focus>(f.a->pending.at("shell-1")).agent_id, "a1");
         }},
        {"prepare harness keeps no entry",
         nothing,
         [] { return Action(Action::PrepareHarness{}); },
         {R"({"requestId":"shell-1","type":"harness.prepare"})"},
         [](Fixture& f) { EXPECT_TRUE(f.a->pending.empty()); }},
        {"pair",
         nothing,
         [] { return Action(Action::PairVesmark{}); },
         {R"({"requestId":"shell-1","type":"vesmark.pair"})"},
         nothing},
        {"cancel pairing",
         nothing,
         [] { return Action(Action::CancelVesmarkPair{}); },
         {R"({"requestId":"shell-1","type":"vesmark.cancelPair"})"},
         nothing},
        {"forget",
         nothing,
         [] { return Action(Action::ForgetVesmark{}); },
         {R"({"requestId":"shell-1","type":"vesmark.forget"})"},
         nothing},
        {"continue with app access off",
         nothing,
         [] {
             // Task control carries a random id, shown as <uuid>, and not a shell counter id.
             // Continue also carries computerUse taken from the prefs, false here because the
             // fixture turned it off.
             return Action(Action::TaskControl{"continue", "L1"});
         },
         // The engine decides: app access comes back where no driver can
         // be had, and the hold stays where one could.
         {R"({"action":"continue","computerUse":false,"launchId":"L1","requestId":"<uuid>","type":"task.control"})"},
         [](Fixture& f) {
             // Right after the write there is no message yet, and control_sending stays set until
             // the engine answers.
             EXPECT_FALSE(f.a->model.control_message);
             EXPECT_TRUE(f.a->model.control_sending);
         }},
        {"pause with app access off",
         nothing,
         [] {
             // Unlike continue, a pause line has no computerUse key at all.
             return Action(Action::TaskControl{"pause", "L1"});
         },
         {R"({"action":"pause","launchId":"L1","requestId":"<uuid>","type":"task.control"})"},
         [](Fixture& f) {
             EXPECT_TRUE(f.a->model.control_sending);
             EXPECT_TRUE(f.a->pending.empty());
             // Task control leaves pending empty and the shell counter at 0, so it takes no
             // counter id.
             EXPECT_EQ(f.a->request_counter, 0u);
         }},
        {"continue with app access on",
         [](Fixture& f) { f.a->model.prefs.computer_use = true; },
         [] {
             return Action(Action::TaskControl{"continue", "L1"});
         },
         {R"({"action":"continue","computerUse":true,"launchId":"L1","requestId":"<uuid>","type":"task.control"})"},
         nothing},
        {"routine run",
         nothing,
         [] { return Action(Action::RoutineCommand{json(R"({"action":"run","id":"r1","revision":2})")}); },
         {R"({"action":"run","id":"r1","requestId":"<uuid>","revision":2,"type":"routine"})"},
         [](Fixture& f) {
             // routine_pending pairs the request id with a flag. For a run the flag is false and
             // the id is the UUID found in the written line.
             ASSERT_TRUE(f.a->model.routine_pending);
             EXPECT_FALSE(f.a->model.routine_pending->second);
             EXPECT_EQ(uuid_of(f.h.engine->lines[0]), f.a->model.routine_pending->first);
         }},
        {"routine save keeps the editor's id",
         [](Fixture& f) { f.a->model.routine_error = "old failure"; },
         [] {
             // The input already holds type x and requestId save-7. The written line replaces the
             // type with routine but keeps save-7, and the null id and revision are written as
             // null.
             return Action(Action::RoutineCommand{json(
                 R"({"action":"save","id":null,"revision":null,"requestId":"save-7","type":"x","draft":{}})")});
         },
         {R"({"action":"save","draft":{},"id":null,"requestId":"save-7","revision":null,"type":"routine"})"},
         [](Fixture& f) {
             // For a save the pair is the editor's own id with the flag true. The old
             // routine_error is cleared once the line is written.
             EXPECT_EQ(f.a->model.routine_pending,
                       std::make_optional(std::make_pair(std::string("save-7"), true)));
             EXPECT_FALSE(f.a->model.routine_error);
         }},
        {"open in terminal is kept",
         nothing,
         [] { return Action(Action::SetOpenInTerminal{true}); },
         {},
         [](Fixture& f) {
             // Nothing goes to the engine. The form input and the pref both change, and the pref
             // is saved to the state file under the roaming directory.
             EXPECT_TRUE(f.a->inputs.new_session.open_in_terminal);
             EXPECT_TRUE(f.a->model.prefs.open_in_terminal);
             EXPECT_NE(desktop_test::read_file(f.h.roaming() / "pyrvane-state.json")
                           .find(R"("open_in_terminal":true)"),
                       std::string::npos);
         }},
        {"model for the form's kind",
         [](Fixture& f) { f.a->inputs.new_session.kind = "codex"; },
         [] {
             // The kind matches the form's kind, so the model is set on the form.
             return Action(Action::ChooseModel{"codex", "gpt-5"});
         },
         {},
         [](Fixture& f) { EXPECT_EQ(f.a->inputs.new_session.model, "gpt-5"); }},
        {"model cleared",
         [](Fixture& f) {
             f.a->inputs.new_session.kind = "codex";
             f.a->inputs.new_session.model = "gpt-5";
         },
         [] {
             // A nullopt model clears the form's model rather than leaving it.
             return Action(Action::ChooseModel{"codex", std::nullopt});
         },
         {},
         [](Fixture& f) { EXPECT_FALSE(f.a->inputs.new_session.model); }},
        {"kind chosen takes its remembered model and asks for its list",
         [](Fixture& f) {
             // Setup: a remembered model for codex, a different model on the form and a cached
             // list for codex. Choosing codex swaps in the remembered model, drops the cached list
             // and asks for it again under shell-1.
             f.a->model.prefs.model_by_kind = {{"codex", "gpt-5"}};
             f.a->inputs.new_session.model = "opus";
             f.a->model.new_session.models["codex"] = model::ModelList{};
         },
         [] { return Action(Action::ChooseKind{"codex"}); },
         {R"({"kind":"codex","requestId":"shell-1","type":"models"})"},
         [](Fixture& f) {
             EXPECT_EQ(f.a->inputs.new_session.kind, "codex");
             EXPECT_EQ(f.a->inputs.new_session.model, "gpt-5");
             EXPECT_FALSE(f.a->model.new_session.models.contains("codex")) << "loading again";
         }},
        {"kind without a remembered model",
         [](Fixture& f) { f.a->inputs.new_session.model = "opus"; },
         [] { return Action(Action::ChooseKind{"claude"}); },
         {R"({"kind":"claude","requestId":"shell-1","type":"models"})"},
         [](Fixture& f) { EXPECT_FALSE(f.a->inputs.new_session.model); }},
        {"models asked for again",
         nothing,
         [] { return Action(Action::RequestModels{"gemini"}); },
         {R"({"kind":"gemini","requestId":"shell-1","type":"models"})"},
         nothing},
        {"model for another kind",
         [](Fixture& f) {
             // The form is on another kind, so choosing a model for codex leaves the form's model
             // as it was.
             f.a->inputs.new_session.kind = "claude";
             f.a->inputs.new_session.model = "opus";
         },
         [] {
             return Action(Action::ChooseModel{"codex", "gpt-5"});
         },
         {},
         [](Fixture& f) { EXPECT_EQ(f.a->inputs.new_session.model, "opus"); }},
        {"ask instead",
         nothing,
         [] { return Action(Action::ToggleAskInstead{}); },
         {},
         [](Fixture& f) {
             // compose_focus reads as a count: one focus move in a fresh fixture leaves 1, and the
             // reopen test further down reaches 2.
             EXPECT_TRUE(f.a->model.assistant.ask_pyrvane_instead);
             EXPECT_EQ(f.a->model.compose_focus, 1u);
         }},
        {"remove every copy of an image",
         [](Fixture& f) {
             // The list holds /s/1.png twice. Removing it drops both copies, keeps /s/2.png and
             // clears the old attach problem.
             f.a->model.assistant.attachments = {"/s/1.png", "/s/2.png", "/s/1.png"};
             f.a->model.assistant.attach_problem = "Up to 6 images on one message.";
         },
         [] { return Action(Action::RemoveImage{"/s/1.png"}); },
         {},
         [](Fixture& f) {
             EXPECT_EQ(f.a->model.assistant.attachments, std::vector<std::string>{"/s/2.png"});
             EXPECT_FALSE(f.a->model.assistant.attach_problem);
         }},
        {"copy text",
         nothing,
         [] { return Action(Action::CopyText{"npm test"}); },
         {},
         [](Fixture& f) { EXPECT_EQ(f.a->clipboard_text, "npm test"); }},
        {"cancel sign-in",
         [](Fixture& f) {
             // Job 5 is marked as running. Cancelling clears both the pending flag and the job id.
             f.a->model.account.pending = true;
             f.a->account_job = 5;
         },
         [] { return Action(Action::CancelSignIn{}); },
         {},
         [](Fixture& f) {
             EXPECT_FALSE(f.a->model.account.pending);
             EXPECT_FALSE(f.a->account_job);
         }},
        {"own key settings",
         nothing,
         [] { return Action(Action::OpenOwnKeySettings{}); },
         {},
         [](Fixture& f) {
             // Opening the own-key settings selects tab 2 and opens the settings window.
             EXPECT_EQ(f.a->ui.settings_tab, 2u);
             EXPECT_TRUE(f.a->windows.settings_open);
         }},
        {"dismiss turns (a key no listed agent shows is dropped)",
         nothing,
         [] {
             // Keys read agent id, @, then a number. a9 is not among the listed agents, so only
             // a1@0 is kept, and the kept set is written to the state file.
             return Action(Action::DismissTurns{{"a1@0", "a9@7"}});
         },
         {},
         [](Fixture& f) {
             EXPECT_EQ(f.a->turns.dismissed, (model::TextSet{"a1@0"}));
             EXPECT_NE(desktop_test::read_file(f.h.roaming() / "pyrvane-state.json").find(R"("a1@0")"),
                       std::string::npos);
         }},
        {"quit",
         nothing,
         [] { return Action(Action::Quit{}); },
         {},
         [](Fixture& f) { EXPECT_TRUE(f.a->quit_requested()); }},
        {"home page",
         nothing,
         [] { return Action(Action::OpenAgentHomePage{"claude"}); },
         {},
         [](Fixture& f) {
             ASSERT_EQ(f.h.services->opened.size(), 1u);
             EXPECT_EQ(f.h.services->opened[0].rfind("https://", 0), 0u);
         }},
        {"no home page",
         nothing,
         [] { return Action(Action::OpenAgentHomePage{"nobody"}); },
         {},
         [](Fixture& f) { EXPECT_TRUE(f.h.services->opened.empty()); }},
        {"a link that doesn't open",
         nothing,
         [] { return Action(Action::OpenLink{"https://x.test/a"}); },
         {},
         [](Fixture& f) { EXPECT_EQ(f.toast(), "Couldn't open https://x.test/a: no opener"); }},
        {"an image opens as a link",
         nothing,
         [] { return Action(Action::OpenImage{"/s/1.png"}); },
         {},
         [](Fixture& f) { EXPECT_EQ(f.h.services->opened, std::vector<std::string>{"/s/1.png"}); }},
        {"Vesmark's site",
         nothing,
         [] { return Action(Action::OpenVesmarkSite{}); },
         {},
         [](Fixture& f) {
             // The site address is opened through the link opener, exactly once.
             EXPECT_EQ(f.h.services->opened, std::vector<std::string>{"https://vesmark.com"});
         }},
        {"Vesmark Desktop not installed",
         nothing,
         [] { return Action(Action::OpenVesmarkDesktop{}); },
         {},
         [](Fixture& f) {
             // The desktop app is opened by its URL scheme. The attempt is recorded, yet the
             // opener reports a failure, so the install hint is shown as a toast.
             EXPECT_EQ(f.h.services->opened, std::vector<std::string>{"vesmark://"});
             EXPECT_EQ(f.toast(), "Couldn't open Vesmark Desktop. Is it installed?");
         }},
        {"reveal fails",
         [](Fixture& f) { f.h.services->reveal_fails = true; },
         [] { return Action(Action::RevealFile{"/p/a b.txt"}); },
         {},
         [](Fixture& f) {
             EXPECT_EQ(f.toast(),
                       "Couldn't show /p/a b.txt: couldn't start the file manager: no such program");
         }},
        {"reveal",
         nothing,
         [] { return Action(Action::RevealFile{"/p/a.txt"}); },
         {},
         [](Fixture& f) {
             // A reveal that works records the path and shows no toast.
             EXPECT_EQ(f.h.services->revealed, std::vector<std::string>{"/p/a.txt"});
             EXPECT_EQ(f.toast(), "<none>");
         }},
        {"problem report without a mail program",
         nothing,
         [] { return Action(Action::ReportProblem{}); },
         {},
         [](Fixture& f) {
             // The mailto link goes through opened_paths, a different list from opened. A toast
             // still tells the user where to write.
             ASSERT_EQ(f.h.services->opened_paths.size(), 1u);
             EXPECT_EQ(f.h.services->opened_paths[0].rfind("mailto:", 0), 0u);
             EXPECT_EQ(f.toast(), "Write to support@vesmark.com about the problem.");
         }},
        {"toggle to the view showing closes",
         [](Fixture& f) { f.a->set_view(model::View::Agents); },
         [] { return Action(Action::ToggleView{model::View::Agents}); },
         {},
         [](Fixture& f) { EXPECT_FALSE(f.a->model.panel); }},
        {"toggle to another view",
         [](Fixture& f) { f.a->set_view(model::View::Inbox); },
         [] { return Action(Action::ToggleView{model::View::Agents}); },
         {},
         [](Fixture& f) { EXPECT_EQ(f.a->model.panel, model::View::Agents); }},
        {"compose on the Ask view only moves the focus",
         [](Fixture& f) { f.a->set_view(model::View::Assistant); },
         [] { return Action(Action::Compose{std::nullopt}); },
         {},
         [](Fixture& f) {
             EXPECT_EQ(f.a->model.panel, model::View::Assistant);
             EXPECT_EQ(f.a->model.compose_focus, 1u);
         }},
        {"open an agent no longer listed",
         nothing,
         [] { return Action(Action::OpenAgent{"gone"}); },
         {},
         [](Fixture& f) {
             EXPECT_FALSE(f.a->model.panel);
             EXPECT_FALSE(f.a->model.chat);
         }},
        {"open an agent from a closed panel",
         nothing,
         [] { return Action(Action::OpenAgent{"a1"}); },
         {R"({"agentId":"a1","requestId":"shell-1","type":"history"})"},
         [](Fixture& f) {
             EXPECT_EQ(f.a->model.panel, model::View::Inbox);
             ASSERT_TRUE(f.a->model.chat);
             EXPECT_TRUE(f.a->model.chat->loading);
             EXPECT_EQ(f.a->inputs.drafts.recipient, "a1");
             EXPECT_EQ(f.a->model.compose_focus, 1u);
         }},
        {"paste a picture",
         nothing,
         [] { return Action(Action::PastePicture{}); },
         {},
         [](Fixture& f) {
             // The clipboard is read on a worker; an empty one adds nothing
             // and says nothing, and the composer takes the focus again.
             EXPECT_TRUE(f.frames_until([&] { return f.a->model.compose_focus == 1; }));
             // Only one focus move happened, so an empty clipboard set no problem and attached
             // nothing.
             EXPECT_FALSE(f.a->model.assistant.attach_problem);
             EXPECT_TRUE(f.a->model.assistant.attachments.empty());
         }},
        {"attach files",
         nothing,
         [] { return Action(Action::AttachFiles{{"/home/u/a.png"}}); },
         {},
         [](Fixture& f) { EXPECT_TRUE(f.a->model.assistant.attachments.empty()); }},
        {"browser sign-in",
         nothing,
         [] { return Action(Action::BrowserSignIn{app::SignInProvider::GitHub}); },
         {},
         [](Fixture& f) {
             // The job id taken is the shared generation's current value, so results tagged with
             // that generation belong to this job.
             EXPECT_TRUE(f.a->model.account.pending);
             EXPECT_EQ(f.a->account_job, f.a->account_generation->load());
             // With no account service set the flow ends at once; its
             // worker is let finish before the test goes on.
             if (std::getenv("PYRVANE_ACCOUNT_URL") == nullptr) {
                 EXPECT_TRUE(f.frames_until([&] { return !f.a->model.account.pending; }));
             }
         }},
        {"install the hooks",
         nothing,
         [] { return Action(Action::SetHooks{true}); },
         {},
         [](Fixture& f) { EXPECT_TRUE(f.a->model.system.hooks_busy); }},
        {"compose to an agent opens its chat",
         nothing,
         [] { return Action(Action::Compose{std::string("a2")}); },
         {R"({"agentId":"a2","requestId":"shell-1","type":"history"})"},
         [](Fixture& f) {
             // a2 cannot reply, yet composing to it still opens its chat with a history request
             // and addresses the draft to it.
             EXPECT_EQ(f.a->model.chat->agent_id, "a2");
             EXPECT_EQ(f.a->inputs.drafts.recipient, "a2");
         }},
        {"a tab sets its view",
         nothing,
         [] { return Action(Action::SetView{model::View::Agents}); },
         {},
         [](Fixture& f) { EXPECT_EQ(f.a->model.panel, model::View::Agents); }},
        {"the feed's close button closes the panel",
         [](Fixture& f) { f.a->set_view(model::View::Inbox); },
         [] { return Action(Action::SetView{std::nullopt}); },
         {},
         [](Fixture& f) { EXPECT_FALSE(f.a->model.panel); }},
        {"dictating a reply without the speech program opens the agent's chat with the offer",
         nothing,
         [] {
             // A reply target for a1 with no speech program leads to an offer, not a recording.
             return Action(
                 Action::Dictate{dictation::DictationTarget{dictation::DictationTarget::Kind::Reply, "a1"}});
         },
         {R"({"agentId":"a1","requestId":"shell-1","type":"history"})"},
         [](Fixture& f) {
             // For a reply target the offer's point_ask is false, and the agent's chat is opened,
             // which writes the history line.
             ASSERT_TRUE(f.a->model.dictation_offer);
             EXPECT_FALSE(f.a->model.dictation_offer->point_ask);
             ASSERT_TRUE(f.a->model.chat);
             EXPECT_EQ(f.a->model.chat->agent_id, "a1");
         }},
        {"retake while the screenshot switch is off",
         nothing,
         [] { return Action(Action::RetakeScreenshot{}); },
         {},
         nothing},
        {"answering an offer that was not made changes nothing",
         nothing,
         [] { return Action(Action::AnswerDictationOffer{true}); },
         {},
         [](Fixture& f) { EXPECT_EQ(f.toast(), "<none>"); }},
    };
    // SCOPED_TRACE tags any failure with the case name. The lines are cleared again after before,
    // since setup such as set_view may write.
    for (const InlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.before(f);
        f.h.engine->lines.clear();
        f.a->apply_action(c.action());
        // Random ids are named first, so a case can expect <uuid> without knowing the value.
        EXPECT_EQ(with_uuids_named(f.h.engine->lines), c.lines);
        c.after(f);
    }
}

// Starts on the agents view so the test can show that opening a chat does not switch the panel to
// the inbox.
TEST(Actions, OpenTheOpenChatAgainKeepsItsMessagesAndAsksAgain) {
    Fixture f;
    f.a->set_view(model::View::Agents);
    f.a->apply_action(Action::OpenAgent{"a1"});
    model::ChatMessage said;
    said.text = "hello";
    f.a->model.chat->messages = {said};
    f.a->model.chat->loading = false;
    // Opening the chat already open keeps its messages but asks for the history again. That gives
    // two lines and a second focus move.
    f.a->apply_action(Action::OpenAgent{"a1"});
    EXPECT_EQ(f.a->model.panel, model::View::Agents);
    ASSERT_EQ(f.a->model.chat->messages.size(), 1u);
    EXPECT_EQ(f.h.engine->lines.size(), 2u);  // two history requests
    EXPECT_EQ(f.a->model.compose_focus, 2u);
    // Composing to a different agent replaces the chat, and the new one starts with no messages.
    f.a->apply_action(Action::Compose{std::string("a2")});
    EXPECT_EQ(f.a->model.chat->agent_id, "a2");
    EXPECT_TRUE(f.a->model.chat->messages.empty());
}

// While one control is out, further stop or continue actions are dropped, so only the first line
// is written.
TEST(Actions, TaskControlOneAtATime) {
    Fixture f;
    f.a->apply_action(Action::TaskControl{"pause", "L1"});
    f.a->apply_action(Action::TaskControl{"stop", "L1"});
    EXPECT_EQ(f.h.engine->lines.size(), 1u);
    f.a->apply_action(Action::TaskControl{"continue", "L1"});
    EXPECT_EQ(f.h.engine->lines.size(), 1u);
    // A controlResult with requestId x, not the id written, still ends the wait, and the next stop
    // goes out.
    f.a->handle_engine_event(json(R"({"type":"controlResult","requestId":"x","ok":true})"));
    f.a->apply_action(Action::TaskControl{"stop", "L1"});
    ASSERT_EQ(f.h.engine->lines.size(), 2u);
    // Each control request gets its own random id.
    EXPECT_NE(uuid_of(f.h.engine->lines[0]), uuid_of(f.h.engine->lines[1]));

    // Written whatever engine_ready says; a failed write shows its message.
    Fixture g;
    // With engine_ready false the control line is still written.
    g.a->engine_ready = false;
    g.a->apply_action(Action::TaskControl{"pause", "L1"});
    EXPECT_EQ(g.h.engine->lines.size(), 1u);
    Fixture broken;
    // A failed write puts the error text in control_message and clears control_sending, so another
    // control can be tried.
    broken.h.engine->write_fails = true;
    broken.a->apply_action(Action::TaskControl{"pause", "L1"});
    EXPECT_EQ(broken.a->model.control_message, "broken pipe");
    EXPECT_FALSE(broken.a->model.control_sending);
}

TEST(Actions, RoutinesOneAtATimeAndARetriedSaveKeepsItsId) {
    Fixture f;
    const char* save = R"({"action":"save","requestId":"op-1","draft":{"name":"n"}})";
    // A save whose write fails sets routine_error and leaves nothing pending, so the same save can
    // be sent again.
    f.h.engine->write_fails = true;
    f.a->apply_action(Action::RoutineCommand{json(save)});
    EXPECT_EQ(f.a->model.routine_error, "broken pipe");
    EXPECT_FALSE(f.a->model.routine_pending);
    f.h.engine->write_fails = false;
    f.a->apply_action(Action::RoutineCommand{json(save)});
    // The retried save keeps the editor's op-1 id.
    ASSERT_EQ(f.h.engine->lines.size(), 1u);
    EXPECT_NE(f.h.engine->lines[0].find(R"("requestId":"op-1")"), std::string::npos);
    // Another command while the save is out is dropped, the editor untouched.
    f.a->ui.routine_form.name = "kept";
    // A run sent while the save is out is neither written nor applied to the form.
    f.a->apply_action(Action::RoutineCommand{json(R"({"action":"run","id":"r1","revision":1})")});
    EXPECT_EQ(f.h.engine->lines.size(), 1u);
    EXPECT_EQ(f.a->ui.routine_form.name, "kept");
    // The result for op-1 frees the routine buttons.
    f.a->handle_engine_event(json(R"({"type":"routineResult","requestId":"op-1","ok":true})"));
    // Runs, pauses and deletes get a new id each time.
    f.a->apply_action(Action::RoutineCommand{json(R"({"action":"run","id":"r1","revision":1})")});
    // The run gets no answer in this test, so its pending entry is dropped by hand before the
    // change is sent.
    f.a->model.routine_pending.reset();
    f.a->apply_action(
        Action::RoutineCommand{json(R"({"action":"change","change":"pause","id":"r1","revision":1})")});
    ASSERT_EQ(f.h.engine->lines.size(), 3u);
    EXPECT_NE(uuid_of(f.h.engine->lines[1]), uuid_of(f.h.engine->lines[2]));
}

// A run or change the engine could not read would never be answered and
// would hold every routine button: it is not written, and the screen says why.
TEST(Actions, RoutineCommandsWithoutAUsableIdAreNotWritten) {
    // The message shown when a run or change is refused.
    constexpr const char* kNoId =
        "Pyrvane can't change this routine: the engine listed it without a usable id.";
    // A case is written only when id is a string and revision is an integer that fits a signed
    // 64-bit value. -1 and 9223372036854775807 pass; 2.5, 3.0, "3", null and 9223372036854775808
    // do not. A save is written with a null id and revision.
    const struct {
        const char* command;
        bool written;
    } cases[] = {
        {R"({"action":"run","id":"r1","revision":2})", true},
        {R"({"action":"change","change":"pause","id":"r1","revision":-1})", true},
        {R"({"action":"change","change":"delete","id":"r1","revision":9223372036854775807})", true},
        {R"({"action":"run","id":7,"revision":2})", false},
        {R"({"action":"run","id":null,"revision":2})", false},
        {R"({"action":"run","revision":2})", false},
        {R"({"action":"change","change":"enable","id":"r1","revision":2.5})", false},
        {R"({"action":"change","change":"enable","id":"r1","revision":3.0})", false},
        {R"({"action":"change","change":"enable","id":"r1","revision":"3"})", false},
        {R"({"action":"change","change":"enable","id":"r1","revision":null})", false},
        {R"({"action":"change","change":"enable","id":"r1","revision":9223372036854775808})", false},
        {R"({"action":"save","draft":{},"id":null,"requestId":"op-1","revision":null})", true},
    };
    for (const auto& c : cases) {
        Fixture f;
        // The old error shows that a written command clears routine_error, while a refused one
        // replaces it with the message above.
        f.a->model.routine_error = "old";
        f.a->apply_action(Action::RoutineCommand{json(c.command)});
        EXPECT_EQ(f.h.engine->lines.size(), c.written ? 1u : 0u) << c.command;
        EXPECT_EQ(f.a->model.routine_pending.has_value(), c.written) << c.command;
        EXPECT_EQ(f.a->model.routine_error, c.written ? std::nullopt : std::optional<std::string>(kNoId))
            << c.command;
    }
}

TEST(Actions, ReviewRoutineOpensTheEditorOrDropsWhatDoesNotRead) {
    Fixture f;
    // A form object fills the editor, opens it and switches the panel to routines.
    f.a->apply_action(
        Action::ReviewRoutine{json(R"({"name":"Nightly tests","prompt":"run the tests","hour":3})")});
    EXPECT_TRUE(f.a->ui.routine_form.open);
    EXPECT_EQ(f.a->ui.routine_form.name, "Nightly tests");
    EXPECT_EQ(f.a->model.panel, model::View::Routines);

    Fixture g;
    // A JSON string is not a form. It is dropped: the editor stays closed and no panel opens.
    g.a->apply_action(Action::ReviewRoutine{json(R"("not a form")")});
    EXPECT_FALSE(g.a->ui.routine_form.open);
    EXPECT_FALSE(g.a->model.panel);
}

TEST(Actions, OwnKeyCommandsMarkTheKeyBusyExceptLoad) {
    Fixture f;
    f.a->model.own_key.busy = false;
    f.a->model.own_key.error = "old";
    // Load neither marks the key busy nor clears the old error.
    f.a->apply_action(Action::OwnKeyCommand{app::OwnKeyCommand{app::OwnKeyCommand::Load{}}});
    EXPECT_FALSE(f.a->model.own_key.busy);
    EXPECT_EQ(f.a->model.own_key.error, "old");
    f.a->ui.own_key_editing = true;
    // Removing the key ends editing, marks the key busy and clears the error.
    f.a->apply_action(Action::RemoveOwnKey{});
    EXPECT_FALSE(f.a->ui.own_key_editing);
    EXPECT_TRUE(f.a->model.own_key.busy);
    EXPECT_FALSE(f.a->model.own_key.error);
}

TEST(Actions, PickersRunOnAWorker) {
    struct Case {
        const char* name;
        pv::Result<std::filesystem::path> choice;
        std::optional<std::string> folder;
        std::string toast;
    };
    const Case cases[] = {
        {"chosen", std::filesystem::path("/work/p"), "/work/p", "<none>"},
        // Only an error naming "cancelled" is silent; a dismissed folder
        // dialog says "no folder selected".
        {"no folder selected", pv::Error("no folder selected"), std::nullopt, "no folder selected"},
        {"no chooser program", pv::Error("no chooser program (zenity or kdialog) is installed"), std::nullopt,
         "no chooser program (zenity or kdialog) is installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The fake returns the case's choice from the folder dialog. The dialog runs on a worker,
        // so picker_open holds right after the action and clears only once frames take the result
        // in.
        f.fake->folder_choice = c.choice;
        f.a->apply_action(Action::PickFolder{});
        EXPECT_TRUE(f.a->windows.panel.picker_open);
        ASSERT_TRUE(f.frames_until([&] { return !f.a->windows.panel.picker_open; }));
        // A chosen path fills the form's folder. Each error leaves it empty and shows its own text
        // verbatim as the toast.
        EXPECT_EQ(f.a->inputs.new_session.folder, c.folder);
        EXPECT_EQ(f.toast(), c.toast);
    }

    Fixture images;
    // The images picker gets the fake's default answer, and frames run until the picker closes.
    images.a->apply_action(Action::PickImages{});
    ASSERT_TRUE(images.frames_until([&] { return !images.a->windows.panel.picker_open; }));
    EXPECT_FALSE(images.a->model.assistant.attach_problem);  // cancelled
}

TEST(Actions, SettingsAndWelcomeAskAboutNotificationsAndHooks) {
    const std::function<Action()> actions[] = {
        [] { return Action(Action::OpenSettings{}); },
        [] { return Action(Action::OpenOwnKeySettings{}); },
        [] { return Action(Action::ShowWelcome{}); },
    };
    // Each of these actions checks notification permission and hooks status; each runs in a fresh
    // fixture.
    for (const auto& action : actions) {
        Fixture f;
        SCOPED_TRACE(std::string(app::kind_name(action())));
        // The fake reports notifications as not allowed, and its recorded calls are cleared under
        // its mutex because workers record calls from other threads.
        f.fake->notifications = false;
        {
            std::lock_guard lock(f.fake->mu);
            f.fake->calls.clear();
        }
        // notifications_allowed is reset to unknown, so waiting for false shows the answer came
        // from this action.
        f.a->model.system.notifications_allowed.reset();
        f.a->apply_action(action());
        ASSERT_TRUE(f.frames_until([&] { return f.a->model.system.notifications_allowed == false; }));
        // Waits until exactly one hooks status call has been recorded.
        ASSERT_TRUE(f.frames_until([&] {
            std::lock_guard lock(f.fake->mu);
            return std::count(f.fake->calls.begin(), f.fake->calls.end(), "hooks status") == 1;
        }));
    }
}

// The request writer: ids, readiness, failures.
TEST(RequestLines, IdsReadinessAndFailures) {
    Fixture f;
    // The request brings its own requestId, mine. The written line shows it replaced by the
    // counter id, with keys sorted.
    auto req = [] {
        return Value::object(
            {{"type", Value::string("installed.refresh"), {}}, {"requestId", Value::string("mine"), {}}});
    };
    EXPECT_EQ(f.a->send_request(req()), std::optional<std::string>("shell-1"));
    EXPECT_EQ(f.h.engine->lines.back(), R"({"requestId":"shell-1","type":"installed.refresh"})");

    // Not ready: nothing written, the counter stays.
    f.a->engine_ready = false;
    // When not ready, nothing is returned or written and the counter stays at 1.
    EXPECT_FALSE(f.a->send_request(req()));
    EXPECT_EQ(f.a->request_counter, 1u);

    // A restart does not reset the counter.
    f.a->restart_engine();
    f.a->handle_engine_event(hello());
    EXPECT_EQ(f.a->send_request(req()), std::optional<std::string>("shell-2"));

    // Only the first failed write shows a toast; later ones write nothing.
    f.h.engine->write_fails = true;
    // The failed write takes shell-3 and shows a toast with the pipe error.
    EXPECT_FALSE(f.a->send_request(req()));
    const std::uint64_t toast_id = f.a->model.toast->id;
    EXPECT_EQ(f.toast(), "Pyrvane's engine isn't answering: broken pipe");
    f.h.engine->write_fails = false;
    // After a failed write, further requests return nothing and write nothing even once writing
    // works again. The toast id is unchanged, so no second toast appears.
    EXPECT_FALSE(f.a->send_request(req()));
    EXPECT_EQ(f.a->model.toast->id, toast_id);
    // Only the shell-1 and shell-2 lines were ever written.
    EXPECT_EQ(f.h.engine->lines.size(), 2u);
    // A new hello allows writing again. The next id is shell-4, since the failed write used
    // shell-3 and the refused ones took none.
    f.a->handle_engine_event(hello());
    EXPECT_EQ(f.a->send_request(req()), std::optional<std::string>("shell-4"));
}

TEST(RequestLines, LaunchAlwaysCarriesItsTwelveKeysAndSendItsKey) {
    app::LaunchLine bare;
    bare.kind = "codex";
    bare.cwd = "/work/p";
    app::LaunchLine full = bare;
    full.prompt = " fix the build ";
    full.screenshot = "/shots/a.png";
    full.images = {"/shots/b.png", "/shots/c.png"};
    full.model = "gpt-5";
    full.context = "The user is in Firefox.";
    // The chained assignment sets all five flags true.
    full.toolkit = full.bus = full.computer = full.ask_first = full.background = true;
    struct Case {
        const char* name;
        Value request;
        const char* line;
    };
    // The twelve keys are askFirst, background, bus, computer, context, cwd, images, kind, model,
    // prompt, screenshot and toolkit. A bare launch writes false, null, an empty list or an empty
    // prompt for them, never leaving one out.
    const Case cases[] = {
        {"launch with nothing optional", app::launch_request(bare),
         R"({"askFirst":false,"background":false,"bus":false,"computer":false,"context":null,"cwd":"/work/p",)"
         R"("images":[],"kind":"codex","model":null,"prompt":"","requestId":"shell-1","screenshot":null,)"
         R"("toolkit":false,"type":"launch"})"},
        {"launch with everything", app::launch_request(full),
         R"({"askFirst":true,"background":true,"bus":true,"computer":true,"context":"The user is in Firefox.",)"
         R"("cwd":"/work/p","images":["/shots/b.png","/shots/c.png"],"kind":"codex","model":"gpt-5",)"
         R"("prompt":" fix the build ","requestId":"shell-1","screenshot":"/shots/a.png","toolkit":true,)"
         R"("type":"launch"})"},
        {"send without a key", app::send_text_request("a1", "hi", std::nullopt),
         R"({"agentId":"a1","key":null,"requestId":"shell-1","text":"hi","type":"send"})"},
        {"send with a key", app::send_text_request("a1", "", "enter"),
         R"({"agentId":"a1","key":"enter","requestId":"shell-1","text":"","type":"send"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh fixture, so every line carries shell-1.
        Fixture f;
        ASSERT_TRUE(f.a->send_request(c.request));
        ASSERT_EQ(f.h.engine->lines.size(), 1u);
        EXPECT_EQ(f.h.engine->lines[0], c.line);
        // No line carries a timeoutMs key.
        EXPECT_EQ(f.h.engine->lines[0].find("timeoutMs"), std::string::npos);
    }
}

}  // namespace
