// The worker bodies against scripted backends: what each posts, and that a
// worker whose App is gone ends quietly.
#include "app/workers/workers.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/workers/own_key_text.h"
#include "app/workers/spawn.h"
#include "app_support.h"
#include "fake_backends.h"

namespace {

using app::WorkerMessage;
using app_test::FakeBackends;
using Channel = app::Channel<WorkerMessage>;

// Takes only what is already queued and never waits, so it suits tests that run the worker on this
// thread: by the time the worker returns, all of its posts are in the channel.
std::vector<WorkerMessage> drain(Channel& channel) {
    std::vector<WorkerMessage> out;
    while (auto m = channel.try_receive()) out.push_back(std::move(*m));
    return out;
}

// Waits up to 10 s for `n` messages.
std::vector<WorkerMessage> wait_for(Channel& channel, std::size_t n) {
    std::vector<WorkerMessage> out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 2 ms rather than blocking. At the deadline it returns what it has, so a missing
    // message shows up as a failed size check instead of a hung test.
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
        if (auto m = channel.try_receive()) {
            out.push_back(std::move(*m));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return out;
}

// A command carrying a token stores it and an empty command deletes it. Both are tried even though
// the first fails, and only the failed write is reported to the user.
TEST(KeyStoreWorker, FailedWritePostsOneNoticeFailedDeleteNone) {
    Channel channel;
    auto backends = std::make_shared<FakeBackends>();
    backends->write_result = pv::Error("locked");
    backends->delete_result = pv::Error("locked");
    auto [sender, receiver] = worker::KeyStoreBox::open();
    sender.send(worker::KeyStoreCommand{std::string("refresh-1")});
    sender.send(worker::KeyStoreCommand{std::nullopt});
    { auto gone = std::move(sender); }  // every sender gone: the worker ends after the queue
    // Runs on this thread and returns only after both queued commands are handled, which is why
    // drain sees every post.
    worker::key_store(std::move(receiver), channel.sender(), backends);
    auto messages = drain(channel);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::get<WorkerMessage::Notice>(messages[0].v).text,
              "Sign-in is active for this session; keyring could not save it: locked");
    // Each backend call is recorded as text, and the order shows that the delete ran after the
    // failed write.
    EXPECT_EQ(backends->calls, (std::vector<std::string>{"write Vesmark Pyrvane/refresh-token refresh-1",
                                                         "delete Vesmark Pyrvane/refresh-token"}));
}

// A failed load must still release anyone blocked on the slot, and it must report the error
// exactly once.
TEST(OwnKeyWorker, FailedLoadLeavesNoKeyAndWakesWaiters) {
    Channel channel;
    auto backends = std::make_shared<FakeBackends>();
    backends->read_result = pv::Error("no keyring");
    auto slot = std::make_shared<worker::OwnKeySlot>();
    auto [sender, receiver] = worker::OwnKeyBox::open();

    // Starts non-empty, so a false result below proves the wait returned an empty key rather than
    // leaving the value untouched.
    std::optional<model::OwnKey> waited = model::OwnKey{};
    bool woke = false;
    std::thread waiter([&] {
        waited = slot->wait(std::chrono::seconds(60));
        woke = true;
    });
    // The worker runs on its own thread here because the waiter has to be blocked first. The
    // receiver sits behind a shared_ptr and is moved out when the worker starts.
    worker::spawn([receiver = std::make_shared<worker::OwnKeyBox::Receiver>(std::move(receiver)),
                   out = channel.sender(), backends,
                   slot]() mutable { worker::own_key(std::move(*receiver), out, backends, slot); });
    sender.send(app::OwnKeyCommand{app::OwnKeyCommand::Load{}});
    // Join returns once the slot's wait ends, and a failed load is expected to end it well before
    // the 60 s limit.
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_FALSE(waited);
    // The post comes from another thread, so it is waited for rather than drained.
    auto messages = wait_for(channel, 1);
    ASSERT_EQ(messages.size(), 1u);
    const auto& result = std::get<WorkerMessage::OwnKeyResult>(messages[0].v).result;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "no keyring");
}

TEST(OwnKeyWorker, SaveRecordsTheProviderFailedSaveRecordsNothing) {
    // Runs the same save twice: once succeeding, and once with the keyring write failing.
    for (bool fails : {false, true}) {
        Channel channel;
        auto backends = std::make_shared<FakeBackends>();
        if (fails) backends->write_result = pv::Error("locked");
        auto slot = std::make_shared<worker::OwnKeySlot>();
        auto [sender, receiver] = worker::OwnKeyBox::open();
        model::OwnKey key{model::Provider::Anthropic, "sk-1234", ""};
        sender.send(app::OwnKeyCommand{app::OwnKeyCommand::Save{key}});
        { auto gone = std::move(sender); }
        worker::own_key(std::move(receiver), channel.sender(), backends, slot);
        auto messages = drain(channel);
        ASSERT_EQ(messages.size(), 1u);
        const auto& result = std::get<WorkerMessage::OwnKeyResult>(messages[0].v).result;
        EXPECT_EQ(result.ok(), !fails);
        // A successful save records one event that names only the provider, never the key. A
        // failed save records none.
        EXPECT_EQ(backends->events,
                  fails ? std::vector<std::string>{}
                        : std::vector<std::string>{R"(own_key_saved {"provider":"anthropic"})"});
        // The slot counts as loaded after a save, whether the save succeeded or not.
        EXPECT_TRUE(slot->loaded());
    }
}

TEST(OwnKeyText, StoredFormRoundTripsAndEmptyKeysReadAsNone) {
    model::OwnKey key{model::Provider::OpenRouter, "or-abcdef", "m1"};
    // The stored form lists provider, key and model in that order, and reading it back gives an
    // equal key.
    EXPECT_EQ(worker::own_key_to_json(key), R"({"provider":"openrouter","key":"or-abcdef","model":"m1"})");
    EXPECT_EQ(worker::own_key_from_stored_json(worker::own_key_to_json(key)), key);
    // An empty key, an unknown provider, or text that is not JSON each read as no key at all.
    EXPECT_FALSE(worker::own_key_from_stored_json(R"({"key":"","provider":"openai"})"));
    EXPECT_FALSE(worker::own_key_from_stored_json(R"({"key":"k","provider":"other"})"));
    EXPECT_FALSE(worker::own_key_from_stored_json("not json"));
    // The label is an ellipsis plus the last four characters. They are counted as characters, not
    // bytes, so the two-byte character in the tail stays whole. A key of only two characters is
    // shown entire.
    EXPECT_EQ(worker::own_key_ending_label(model::OwnKey{model::Provider::OpenAi, "ab\u00e9cd", ""}),
              "\u2026b\u00e9cd");
    EXPECT_EQ(worker::own_key_ending_label(model::OwnKey{model::Provider::OpenAi, "ab", ""}), "\u2026ab");
}

TEST(HooksWorkers, ChangeStopsAfterAFailingInstall) {
    Channel channel;
    FakeBackends backends;
    // Each entry pairs a hooks command with the result the fake returns for it.
    backends.hooks = {{"install", pv::Error("settings.json is read-only")}, {"status", std::string("{}")}};
    // The failing install posts its error as the status, and the status command is never run, as
    // the single recorded call shows.
    worker::change_hooks(channel.sender(), backends, "install");
    auto messages = drain(channel);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::get<WorkerMessage::HooksStatus>(messages[0].v).result.error().message,
              "settings.json is read-only");
    EXPECT_EQ(backends.calls, std::vector<std::string>{"hooks install"});

    // Once the install succeeds, the worker goes on to ask for status and posts that output, here
    // {}.
    backends.hooks[0].second = std::string("installed");
    worker::change_hooks(channel.sender(), backends, "install");
    messages = drain(channel);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(*std::get<WorkerMessage::HooksStatus>(messages[0].v).result, "{}");
}

TEST(UninstallWorker, ACleanUpThatCannotRunIsOneProblem) {
    Channel channel;
    FakeBackends backends;
    // When the clean-up itself cannot run, the worker reports exactly one problem: the engine's
    // error after a fixed lead-in.
    backends.uninstall_result = pv::Error("engine missing");
    worker::uninstall(channel.sender(), backends);
    auto messages = drain(channel);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(
        std::get<WorkerMessage::Uninstalled>(messages[0].v).problems,
        std::vector<std::string>{"Couldn't remove Pyrvane's traces before uninstalling: engine missing"});
}

TEST(ScreenshotAskWorker, PartsPictureAndQuickAnswer) {
    {
        Channel channel;
        FakeBackends backends;
        worker::ScreenshotAsk ask;
        ask.parts = {"What is this?"};
        ask.context_lines = {"App: Files", "Window: Home"};
        // 5000 characters here against 3000 expected below, so the quick answer is cut to its
        // first 3000.
        ask.quick_answer = std::string(5000, 'x');
        ask.png = std::vector<std::uint8_t>{1, 2};
        ask.project = "/proj";
        ask.agent_id = "a1";
        ask.generation = 5;
        worker::screenshot_ask(channel.sender(), backends, ask);
        auto messages = drain(channel);
        ASSERT_EQ(messages.size(), 1u);
        const auto& m = std::get<WorkerMessage::PointAskToAgent>(messages[0].v);
        // Layout: the parts, a blank line, the screenshot line with the path the fake save
        // returned, each context line, then the labelled quick answer.
        EXPECT_EQ(*m.result,
                  "What is this?\n\nScreenshot of the part of my screen I selected: /shots/region.png\n"
                  "App: Files\nWindow: Home\nVesmark's quick answer, for reference:\n" +
                      std::string(3000, 'x'));
        EXPECT_EQ(m.agent_id, "a1");
        EXPECT_EQ(m.generation, 5u);
        // The save call records the picture's byte count, 2, and the project folder.
        EXPECT_EQ(backends.calls, std::vector<std::string>{"save 2 /proj"});
    }
    {
        Channel channel;
        FakeBackends backends;
        // A failed save posts a fixed message, and nothing goes to the agent.
        backends.save_result = pv::Error("disk full");
        worker::ScreenshotAsk ask;
        ask.parts = {"Q"};
        ask.png = std::vector<std::uint8_t>{1};
        worker::screenshot_ask(channel.sender(), backends, ask);
        auto messages = drain(channel);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(std::get<WorkerMessage::PointAskToAgent>(messages[0].v).result.error().message,
                  "Couldn't save the screenshot. Nothing was sent.");
    }
}

TEST(ShowRoundWorker, InstructionCutAndNothingOnceCancelled) {
    {
        Channel channel;
        FakeBackends backends;
        // Two 400-character pieces stream in, and the third names where the answer came from.
        backends.stream = {vesmark_ai::TextPiece{std::string(400, 'a')},
                           vesmark_ai::TextPiece{std::string(400, 'b')}, vesmark_ai::Via{"OpenAI"}};
        worker::ShowRound round;
        round.cancel = std::make_shared<std::atomic<bool>>(false);
        round.run_id = "r";
        round.capture_id = "c";
        round.round = 2;
        worker::ask_ai(channel.sender(), backends, round);
        auto messages = drain(channel);
        ASSERT_EQ(messages.size(), 1u);
        const auto& m = std::get<WorkerMessage::ShowAnswer>(messages[0].v);
        // 800 characters streamed, but the instruction keeps 500: all 400 a's and the first 100
        // b's.
        EXPECT_EQ(m.answer.find("instruction")->as_string(), std::string(400, 'a') + std::string(100, 'b'));
        EXPECT_TRUE(m.answer.find("guidance")->is_null());
        EXPECT_EQ(m.answer.find("via")->as_string(), "OpenAI");
        EXPECT_EQ(m.round, 2u);
    }
    {
        Channel channel;
        FakeBackends backends;
        worker::ShowRound round;
        round.cancel = std::make_shared<std::atomic<bool>>(false);
        // The cancel flag is set while the ask is in flight, and the ask then fails. A cancelled
        // round posts nothing, not even the failure.
        backends.during_ask = [cancel = round.cancel] { cancel->store(true); };
        backends.ask_failure = model::AskError{model::AskError::Kind::Unavailable, {}};
        worker::ask_ai(channel.sender(), backends, round);
        EXPECT_TRUE(drain(channel).empty());
    }
}

TEST(AnswerAskWorker, StreamsWhileCurrentAndCancelledCountsAsDone) {
    Channel channel;
    FakeBackends backends;
    // The ask counts as current while the shared counter still equals counter_value, here both 3.
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(3);
    backends.stream = {vesmark_ai::TextPiece{"Hi"}};
    backends.ask_failure = model::AskError{model::AskError::Kind::Cancelled, {}};
    worker::AnswerAsk ask;
    ask.counter = counter;
    ask.counter_value = 3;
    ask.turn = 8;
    worker::answer_ask(channel.sender(), backends, ask);
    auto messages = drain(channel);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(std::get<WorkerMessage::AskEvent>(messages[0].v).turn_id, 8u);
    const auto& done = std::get<WorkerMessage::AskDone>(messages[1].v);
    // Cancelled is not reported as a failure, and the done message carries the counter value the
    // ask started with.
    EXPECT_FALSE(done.failure);
    EXPECT_EQ(done.cancel_value, 3u);

    // Moving the counter to 4 makes this ask stale, so its stream event is dropped. As a point
    // ask, it ends with PointAskDone instead of AskDone.
    counter->store(4);
    ask.point_ask = true;
    worker::answer_ask(channel.sender(), backends, ask);
    messages = drain(channel);
    ASSERT_EQ(messages.size(), 1u);  // the event was stale; only the end
    EXPECT_TRUE(std::holds_alternative<WorkerMessage::PointAskDone>(messages[0].v));
}

// Keeps only a worker sender, then destroys the App so the sender has nobody left to deliver to.
TEST(Workers, AWorkerFinishingAfterTheAppIsGoneEndsQuietly) {
    app_test::Harness h;
    auto backends = std::make_shared<FakeBackends>();
    h.backends = backends;
    auto a = h.make();
    auto sender = a->worker_sender();
    a.reset();
    FakeBackends late;
    late.hooks = {{"status", std::string("{}")}};
    worker::hooks_status(sender, late);  // the post fails; nothing else happens
    // A send after the App is gone returns false.
    EXPECT_FALSE(sender.send(WorkerMessage::Quit{}));
}

}  // namespace
