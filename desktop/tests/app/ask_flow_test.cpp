// Asking Ask Pyrvane on the App: the reply path, the pictures prepared on a
// worker, the answer again without the user's own key, a question sent to a
// running agent, and the thread's life in the saved conversations.
#include <gtest/gtest.h>

#include <future>

#include "ask_flow_support.h"
#include "model/time_text.h"

namespace {

using ask_test::Flow;
using namespace std::chrono_literals;

// The turn from task_turn(1, "a1") makes the Ask action send a "reply" line to agent a1 on the
// engine instead of opening a turn, so the turn count stays at one; the later steps check the two
// cases that still take the normal ask path.
TEST(AskFlow, ReplyPathGoesToTheTaskAgentWithoutATurn) {
    Flow f;
    f.a->model.agents = {ask_test::agent("a1", "ada")};
    f.task_turn(1, "a1");

    // Only blanks and no pictures: nothing, and the blanks stay.
    f.a->inputs.assistant = "  ";
    // Input with only whitespace and no attachments is ignored: no engine line is written and the
    // input keeps its blanks instead of being trimmed to empty.
    f.a->apply_action(app::Action::AskAssistant{});
    EXPECT_EQ(f.a->inputs.assistant, "  ");
    EXPECT_TRUE(f.h.engine->lines.empty());

    const auto dir = f.h.dir.path / "pics";
    // Pictures with no text still send a reply: the text is a stock sentence, then each picture
    // path on its own "- " line in attachment order.
    f.m().attachments = {ask_test::picture_file(dir, "a.png"), ask_test::picture_file(dir, "b.png")};
    f.a->apply_action(app::Action::AskAssistant{});
    ASSERT_EQ(f.h.engine->lines.size(), 1u);
    auto line = ask_test::line_json(f.h.engine->lines[0]);
    EXPECT_EQ(line.find("type")->as_string(), "reply");
    EXPECT_EQ(line.find("agentId")->as_string(), "a1");
    EXPECT_EQ(line.find("text")->as_string(),
              "Take a look at these images.\n\nImages I added (open them to see them):\n- " +
                  (dir / "a.png").string() + "\n- " + (dir / "b.png").string());
    // After the reply is sent, the attachments and the input are cleared, but no new turn is added
    // beside the task's turn.
    EXPECT_EQ(f.m().turns.size(), 1u);
    EXPECT_TRUE(f.m().attachments.empty());
    EXPECT_EQ(f.a->inputs.assistant, "");

    // "Ask Pyrvane instead" makes a turn, and the switch is off afterwards.
    f.m().ask_pyrvane_instead = true;
    f.ask("What now?");
    ASSERT_EQ(f.m().turns.size(), 2u);
    EXPECT_EQ(f.m().turns[1].question, "What now?");
    EXPECT_FALSE(f.m().ask_pyrvane_instead);

    // An agent that takes no replies gets no reply: the question is asked.
    f.a->model.agents[0].can_reply = false;
    f.ask("And then?");
    EXPECT_EQ(f.m().turns.size(), 3u);
}

// Seven attachments: the request carries six, while the turn keeps all seven paths and the context
// tells the model the user added 7.
TEST(AskFlow, SevenPicturesSendSixAndTheTurnKeepsSeven) {
    Flow f;
    const auto dir = f.h.dir.path / "pics";
    for (int i = 0; i < 7; ++i)
        f.m().attachments.push_back(ask_test::picture_file(dir, std::to_string(i) + ".png"));
    // The fake answers with one text piece, and frames run until the ask ends, so the worker's
    // events have reached the model.
    f.fake->stream = {vesmark_ai::TextPiece{"Nice."}};
    f.a->inputs.assistant = "";
    f.a->apply_action(app::Action::AskAssistant{});
    ASSERT_TRUE(f.frames_until([&] { return !f.m().asking; }));
    ASSERT_EQ(f.m().turns.size(), 1u);
    EXPECT_EQ(f.m().turns[0].question, "Take a look at these images.");
    EXPECT_EQ(f.m().turns[0].images.size(), 7u);
    EXPECT_EQ(f.m().turns[0].answer, "Nice.");
    ASSERT_EQ(f.fake->asks.size(), 1u);
    const auto& request = f.fake->asks[0].request;
    EXPECT_EQ(request.images.size(), 6u);
    // The single-image field stays empty, so pictures go only in the images list.
    EXPECT_FALSE(request.image);
    EXPECT_EQ(request.mode, std::optional<std::string>("chat"));
    // A first ask from the signed-in harness uses the user's own key and sends the session's
    // access token, "token-1".
    EXPECT_TRUE(request.use_own_key);
    EXPECT_TRUE(request.context.starts_with("Pyrvane's assistant chat. The user added 7 images;"))
        << request.context;
    EXPECT_EQ(f.fake->asks[0].access_token, std::optional<std::string>("token-1"));
    EXPECT_TRUE(f.m().attachments.empty());
    // Exactly one event is recorded, and it marks this first question as not a follow-up.
    EXPECT_EQ(f.events(), std::vector<std::string>{R"(assistant_asked {"follow_up":false})"});

    // A later turn: the earlier pictures still on disk go along, six at most.
    f.ask("More?");
    ASSERT_EQ(f.fake->asks.size(), 2u);
    EXPECT_EQ(f.fake->asks[1].request.images.size(), 6u);
    ASSERT_EQ(f.fake->asks[1].request.history.size(), 1u);
    EXPECT_EQ(f.events().back(), R"(assistant_asked {"follow_up":true})");
}

TEST(AskFlow, AMissingPictureStopsTheAskAndClearsNothing) {
    Flow f;
    // The attached path was never written, so reading it fails and the whole ask stops before any
    // request or turn.
    f.m().attachments = {(f.h.dir.path / "gone.png").string()};
    f.ask("What is this?");
    EXPECT_EQ(
        f.m().attach_problem,
        std::optional<std::string>("Pyrvane couldn't read one of the pictures. Remove it and try again."));
    // On this failure nothing is cleared: the typed question and the attachment stay so the user
    // can remove the picture and resend.
    EXPECT_EQ(f.a->inputs.assistant, "What is this?");
    EXPECT_EQ(f.m().attachments.size(), 1u);
    EXPECT_TRUE(f.m().turns.empty());
    EXPECT_TRUE(f.fake->asks.empty());

    // A picture of an earlier turn that is gone is passed over.
    f.m().attachments.clear();
    // An earlier turn whose picture was never written; with last_turn_id set to its id, the next
    // ask builds on it.
    model::AssistantTurn old;
    old.id = 1;
    old.question = "old";
    old.answer = "a";
    old.images = {(f.h.dir.path / "deleted.png").string()};
    f.m().turns.push_back(old);
    f.a->ask.last_turn_id = 1;
    f.ask("What now?");
    ASSERT_EQ(f.m().turns.size(), 2u);
    // The missing picture of the earlier turn is skipped without an error, so the request goes out
    // with no images at all.
    EXPECT_TRUE(f.fake->asks[0].request.images.empty());
    EXPECT_FALSE(f.fake->asks[0].request.image);
}

// Each row blocks the ask in a different way. In both, no turn is added and the typed text stays,
// yet the "Ask Pyrvane instead" switch is still reset.
TEST(AskFlow, AskingIsIgnoredWhileAnAskRunsOrWithoutSignIn) {
    struct Row {
        const char* name;
        void (*setup)(Flow&);
    };
    const Row rows[] = {
        {"asking", [](Flow& f) { f.m().asking = true; }},
        {"not signed in", [](Flow& f) { f.a->account_session.reset(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Flow f;
        row.setup(f);
        f.m().ask_pyrvane_instead = true;
        f.a->inputs.assistant = "Hello";
        f.a->apply_action(app::Action::AskAssistant{});
        // A frame runs after the action so that any ask started in the background would have
        // produced its turn by the checks.
        f.a->update();
        EXPECT_TRUE(f.m().turns.empty());
        EXPECT_EQ(f.a->inputs.assistant, "Hello");
        EXPECT_FALSE(f.m().ask_pyrvane_instead);
    }
}

TEST(AskFlow, PicturesArePreparedOnAWorkerWhileFramesGoOn) {
    Flow f;
    const auto dir = f.h.dir.path / "big";
    std::filesystem::create_directories(dir);
    // Two large JPEGs, 1600 by 1200, make picture preparation real work for the worker.
    for (int i = 0; i < 2; ++i) {
        auto bytes = images_test::jpeg(images_test::picture(1600, 1200, 20, static_cast<std::uint32_t>(i)));
        const auto path = dir / (std::to_string(i) + ".jpg");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        f.m().attachments.push_back(path.string());
    }
    std::promise<void> release;
    auto released = release.get_future().share();
    // The fake blocks inside the ask until the shared future is released, so the request stays in
    // flight while frames go on.
    f.fake->during_ask = [released] { released.wait(); };
    f.a->inputs.assistant = "look";
    f.a->apply_action(app::Action::AskAssistant{});
    // Nothing is cleared or added until the pictures are ready.
    EXPECT_TRUE(f.m().asking);
    EXPECT_TRUE(f.m().turns.empty());
    EXPECT_EQ(f.a->inputs.assistant, "look");
    // A second ask meanwhile is ignored; what is typed and attached meanwhile stays.
    f.a->apply_action(app::Action::AskAssistant{});
    f.a->inputs.assistant += " and more";
    const std::string later = ask_test::picture_file(dir, "later.png");
    f.m().attachments.push_back(later);
    ASSERT_TRUE(f.frames_until([&] { return !f.m().turns.empty(); }));
    // When the turn appears, only the text and pictures taken at the start are removed: "look" + "
    // and more" leaves " and more", and only the later picture stays attached.
    EXPECT_EQ(f.a->inputs.assistant, " and more");
    EXPECT_EQ(f.m().attachments, std::vector<std::string>{later});
    EXPECT_EQ(f.m().turns[0].question, "look");
    EXPECT_EQ(f.m().turns[0].images.size(), 2u);
    // Releasing the blocked fake lets the ask finish; one request in total shows the second ask
    // never started.
    release.set_value();
    ASSERT_TRUE(f.frames_until([&] { return !f.m().asking; }));
    EXPECT_EQ(f.fake->asks.size(), 1u);
}

TEST(AskFlow, OwnKeyFallbackAnswersTheSameTurnAgain) {
    using K = model::AskError::Kind;
    struct Row {
        const char* name;
        std::vector<vesmark_ai::AskEvent> stream;
        bool fix;
    };
    // Both rows fail with ProviderFailed. With no streamed text the turn gets the UseVesmark fix;
    // with "Part" already streamed it gets none.
    const Row rows[] = {
        {"no text: the fix is offered", {}, true},
        {"partial text: no fix", {vesmark_ai::TextPiece{"Part"}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Flow f;
        f.fake->stream = row.stream;
        f.fake->ask_failure = model::AskError{K::ProviderFailed, "model gone"};
        f.ask("Hi");
        ASSERT_EQ(f.m().turns.size(), 1u);
        const std::uint64_t id = f.m().turns[0].id;
        EXPECT_EQ(f.m().turns[0].fix == model::Fix::UseVesmark, row.fix);

        f.fake->stream = {vesmark_ai::TextPiece{"Hello"}};
        f.fake->ask_failure.reset();
        // The retry names the existing turn id. Without the fix it asks nothing, so the fake still
        // has one request and the turn count stays one.
        f.a->apply_action(app::Action::RetryWithoutOwnKey{id});
        ASSERT_TRUE(f.frames_until([&] { return !f.m().asking; }));
        ASSERT_EQ(f.m().turns.size(), 1u);
        if (!row.fix) {
            EXPECT_EQ(f.fake->asks.size(), 1u);
            continue;
        }
        // With the fix, a second request asks "Hi" again without the own key, its answer replaces
        // the failed text in the same turn, and the turn's pending-ask entry is removed.
        ASSERT_EQ(f.fake->asks.size(), 2u);
        EXPECT_EQ(f.m().turns[0].answer, "Hello");
        EXPECT_FALSE(f.m().turns[0].failed);
        EXPECT_FALSE(f.fake->asks[1].request.use_own_key);
        EXPECT_FALSE(f.fake->asks[1].own_key);
        EXPECT_EQ(f.fake->asks[1].request.question, "Hi");
        EXPECT_EQ(f.events().back(), "own_key_fallback {}");
        EXPECT_FALSE(f.a->ask.pending_asks.contains(id));
    }
}

TEST(AskFlow, ATaskForARunningAgentIsSent) {
    Flow f;
    f.a->model.agents = {ask_test::agent("a1", "ada")};
    f.a->model.agents[0].cwd = "/w/api";
    f.ask("Fix the tests");
    const std::uint64_t turn = f.m().turns[0].id;
    // The suggestion carries the current generation and the turn id, so it is taken as fresh. Its
    // to-handle "ada" matches the agent a1.
    f.a->handle_worker_message(app::WorkerMessage::AskEvent{
        vesmark_ai::TaskSuggestion{"fix it", "claude", "", "ada"}, f.a->ask.generation->load(), turn});
    ASSERT_EQ(f.h.engine->lines.size(), 1u);
    auto line = ask_test::line_json(f.h.engine->lines[0]);
    EXPECT_EQ(line.find("type")->as_string(), "send");
    EXPECT_EQ(line.find("agentId")->as_string(), "a1");
    EXPECT_EQ(line.find("text")->as_string(), "fix it");
    // Delivery records a send key on the turn's task; the engine line carries the same key, and
    // the test fixes only its length of 36 characters.
    const auto& task = f.m().turns[0].task;
    ASSERT_TRUE(task && task->send_key);
    EXPECT_EQ(line.find("key")->as_string(), *task->send_key);
    EXPECT_EQ(task->send_key->size(), 36u);
    EXPECT_TRUE(task->sent);
    EXPECT_EQ(task->folder, "/w/api");
    // sent_at is the harness clock's milliseconds times 1,000,000, as nanoseconds in RFC 3339 UTC;
    // for example 1,500 ms becomes 1,500,000,000 ns.
    EXPECT_EQ(task->sent_at,
              model::format_rfc3339_utc_nanos(static_cast<std::int64_t>(f.h.clock->millis) * 1'000'000));
    EXPECT_EQ(f.m().turns[0].started, std::optional<std::string>("Sent to @ada"));
    EXPECT_EQ(f.events().back(), R"(assistant_sent {"bus":false,"kind":"claude","route":"none"})");
    // The send is also recorded as a pending AskSend entry, which is the first entry of the app's
    // pending map.
    EXPECT_TRUE(std::holds_alternative<app::pending::AskSend>(f.a->pending.begin()->second));

    // The engine is down: the task says so.
    f.a->engine_ready = false;
    f.a->apply_action(app::Action::DeliverTask{turn});
    EXPECT_EQ(f.m().turns[0].task->error, std::optional<std::string>("Pyrvane's engine isn't running."));
}

// saved builds a stored conversation titled "saved <id>" with one answered turn per id, questions
// "q<id>", for the thread tests.
model::Conversation saved(std::string id, std::vector<std::uint64_t> turn_ids) {
    model::Conversation c;
    c.id = std::move(id);
    c.title = "saved " + c.id;
    for (auto t : turn_ids) {
        model::AssistantTurn turn;
        turn.id = t;
        turn.question = "q" + std::to_string(t);
        turn.answer = "a";
        c.turns.push_back(turn);
    }
    return c;
}

// Opening a saved thread while another has turns first files the current thread at the front of
// the list. Loaded turns lose their fix, and later turn ids continue after the highest loaded id.
TEST(AskThreads, OpeningFilesTheOpenThreadAndRaisesTheTurnCounter) {
    Flow f;
    f.m().conversations = {saved("c1", {3, 40})};
    f.m().conversations[0].turns[1].fix = model::Fix::UseVesmark;
    f.ask("Open one");
    f.a->apply_action(app::Action::OpenConversation{"c1"});
    ASSERT_EQ(f.m().conversations.size(), 2u);
    EXPECT_EQ(f.m().conversations[0].turns[0].question, "Open one");  // filed first, at the front
    EXPECT_EQ(f.m().conversations[1].id, "c1");                       // stays where it was
    ASSERT_EQ(f.m().turns.size(), 2u);
    // The UseVesmark fix set on the saved turn 40 is not carried into the opened thread.
    EXPECT_FALSE(f.m().turns[1].fix);
    EXPECT_EQ(f.a->ask.thread_id, "c1");

    f.ask("Next");
    // Turn ids continue after the highest loaded id: 40 + 1 gives 41.
    EXPECT_EQ(f.m().turns.back().id, 41u);
    // An id no longer saved does nothing.
    f.a->apply_action(app::Action::OpenConversation{"gone"});
    EXPECT_EQ(f.m().turns.size(), 3u);
}

// The thread is written to ask-pyrvane.json once a full second has passed with no change: at 999
// ms the file is still absent, and one more millisecond writes it.
TEST(AskThreads, ArchivedOneSecondAfterTheLastChangeAndSaved) {
    Flow f;
    f.fake->stream = {vesmark_ai::TextPiece{"Hi there"}};
    f.ask("Hello\nsecond line");
    const auto file = f.h.local() / "ask-pyrvane.json";
    f.a->update();
    f.h.clock->advance(999ms);
    f.a->update();
    EXPECT_FALSE(std::filesystem::exists(file));
    f.h.clock->advance(1ms);
    f.a->update();
    auto text = pv::read_whole_file(file);
    ASSERT_TRUE(text.ok());
    auto list = model::Conversation::collect_valid(ask_test::line_json(*text));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, f.a->ask.thread_id);
    // The title is the question's first line only, "Hello", without the "second line".
    EXPECT_EQ(list[0].title, "Hello");
    // updated is the clock time at the moment of writing, in RFC 3339 UTC.
    EXPECT_EQ(list[0].updated, model::format_rfc3339_utc(f.h.clock->millis));
    EXPECT_EQ(list[0].turns[0].answer, "Hi there");
}

// Deleting the thread that is open clears its turns and removes it from the list; three seconds of
// frames afterwards must not file it again.
TEST(AskThreads, DeletingTheOpenThreadStoresNothing) {
    Flow f;
    f.m().conversations = {saved("c1", {1}), saved("c2", {2})};
    f.a->apply_action(app::Action::OpenConversation{"c1"});
    f.a->apply_action(app::Action::DeleteConversation{"c1"});
    EXPECT_TRUE(f.m().turns.empty());
    ASSERT_EQ(f.m().conversations.size(), 1u);
    EXPECT_EQ(f.m().conversations[0].id, "c2");
    for (int i = 0; i < 3; ++i) {
        f.h.clock->advance(1s);
        f.a->update();
    }
    auto text = pv::read_whole_file(f.h.local() / "ask-pyrvane.json");
    ASSERT_TRUE(text.ok());
    auto list = model::Conversation::collect_valid(ask_test::line_json(*text));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "c2");
}

// The fake streams "So far" and then blocks, so a new thread starts while the answer is still
// streaming.
TEST(AskThreads, ANewThreadMidStreamKeepsTheTextSoFarAndDropsTheRest) {
    Flow f;
    std::promise<void> release;
    auto released = release.get_future().share();
    f.fake->stream = {vesmark_ai::TextPiece{"So far"}};
    f.fake->during_ask = [released] { released.wait(); };
    f.a->inputs.assistant = "Long one";
    f.a->apply_action(app::Action::AskAssistant{});
    ASSERT_TRUE(f.frames_until([&] { return !f.m().turns.empty() && f.m().turns[0].answer == "So far"; }));
    const std::uint64_t old_generation = f.a->ask.generation->load();
    const std::uint64_t turn = f.m().turns[0].id;

    // NewAskThread files the partial answer in the saved list, empties the turns and ends asking
    // without waiting for the worker.
    f.a->apply_action(app::Action::NewAskThread{});
    EXPECT_TRUE(f.m().turns.empty());
    EXPECT_FALSE(f.m().asking);
    ASSERT_EQ(f.m().conversations.size(), 1u);
    EXPECT_EQ(f.m().conversations[0].turns[0].answer, "So far");

    // A late piece with the old generation and turn id arrives after the switch and must change
    // neither the new thread nor the saved one.
    f.a->handle_worker_message(
        app::WorkerMessage::AskEvent{vesmark_ai::TextPiece{" and more"}, old_generation, turn});
    release.set_value();
    f.h.clock->advance(2s);
    // Two seconds of clock and 50 frames give the released worker and the one-second save timer
    // time to act before the checks.
    for (int i = 0; i < 50; ++i) f.a->update();
    EXPECT_TRUE(f.m().turns.empty());
    EXPECT_EQ(f.m().conversations[0].turns[0].answer, "So far");
}

TEST(AskThreads, ASaveThatFailsIsReportedAndTheListKept) {
    Flow f;
    // A plain file named "not-a-folder" makes the parent of the conversations path a file, so
    // every save there fails.
    std::ofstream(f.h.dir.path / "not-a-folder") << "x";
    f.a->ask.conversations_path = f.h.dir.path / "not-a-folder" / "ask-pyrvane.json";
    f.m().conversations = {saved("c1", {1}), saved("c2", {2})};
    testing::internal::CaptureStderr();
    f.a->apply_action(app::Action::DeleteConversation{"c1"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("Pyrvane: couldn't save Ask Pyrvane's conversations: ")) << err;
    // The failed save is written to standard error, but the deletion still holds in memory: two
    // conversations become one.
    EXPECT_EQ(f.m().conversations.size(), 1u);
}

}  // namespace
