// How an ask obtains the own AI key (waiting while it loads), and how Ask's
// answer events are forwarded while the ask is still the current one.
#include "app/workers/own_key_wait.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/assistant/answer_events.h"

namespace {

using namespace std::chrono;
using model::OwnKey;

const OwnKey kKey{model::Provider::Anthropic, "sk-1", "m"};

// Builds an ask whose only varied field is use_own_key, which wait_for_own_key weighs together
// with the key_expected flag and the slot's state.
vesmark_ai::AskRequest using_own_key(bool use) {
    vesmark_ai::AskRequest r;
    r.question = "q";
    r.use_own_key = use;
    return r;
}

TEST(OwnKeyWait, KeyPublishedWhileWaitingIsReturned) {
    worker::OwnKeySlot slot;
    std::thread loader([&] {
        // The delay makes the publish land while wait_for_own_key is most likely already blocked.
        // The test then shows that a key arriving during the wait is handed back, not only one
        // that was there before the call.
        std::this_thread::sleep_for(milliseconds(100));  // the keyring answers later
        slot.publish(kKey);
    });
    // Twenty seconds is a ceiling the test should never reach: the wait ends as soon as the slot
    // is published.
    const auto key = account::wait_for_own_key(&slot, true, using_own_key(true), seconds(20));
    loader.join();
    EXPECT_EQ(key, kKey);
}

TEST(OwnKeyWait, NoPublishGivesNoneAtTheDeadline) {
    worker::OwnKeySlot slot;
    const auto start = steady_clock::now();
    // Nothing is ever published, so the wait runs to its 200 ms deadline and gives nullopt. The
    // elapsed-time check below shows it does not give up early.
    EXPECT_EQ(account::wait_for_own_key(&slot, true, using_own_key(true), milliseconds(200)), std::nullopt);
    EXPECT_GE(steady_clock::now() - start, milliseconds(200));
}

TEST(OwnKeyWait, ReturnsAtOnceWhenNoKeyIsWanted) {
    struct Row {
        const char* name;
        bool key_expected;
        bool use_own_key;
        bool loaded;
        std::optional<OwnKey> want;
    };
    // These are three ways to return without waiting: the caller expects no key, the request does
    // not use the own key, or loading finished with no key saved. Each one yields nullopt.
    const Row rows[] = {
        {"no key expected", false, true, false, std::nullopt},
        {"request does not use the key", true, false, false, std::nullopt},
        {"loaded: no key saved", true, true, true, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        worker::OwnKeySlot slot;
        // Publishing nullopt marks the slot as loaded with no key. That differs from a slot never
        // published, which would hold the wait for the full timeout.
        if (row.loaded) slot.publish(std::nullopt);
        const auto start = steady_clock::now();
        EXPECT_EQ(
            account::wait_for_own_key(&slot, row.key_expected, using_own_key(row.use_own_key), seconds(20)),
            row.want);
        // This bound is far below the 20 s timeout, so any row that fell into the wait would fail
        // here.
        EXPECT_LT(steady_clock::now() - start, seconds(10));  // never the 20 s wait
    }
    // A null slot gives nullopt even though a key is both expected and requested.
    EXPECT_EQ(account::wait_for_own_key(nullptr, true, using_own_key(true), seconds(20)), std::nullopt);
}

TEST(AnswerEvents, ForwardedOnlyWhileCurrent) {
    struct Row {
        const char* name;
        std::uint64_t shared;
        bool post_ok;
        vesmark_ai::Flow want;
        std::size_t posted;
    };
    // The context's own generation is 3. A shared value of 3 means the ask is still current; 4
    // means a newer ask has taken over, so the event is dropped unposted. The last row posts the
    // event, but the callback reports failure, so the flow still stops.
    const Row rows[] = {
        {"current: posted", 3, true, vesmark_ai::Flow::Continue, 1},
        {"moved on: dropped", 4, true, vesmark_ai::Flow::Stop, 0},
        {"channel closed", 3, false, vesmark_ai::Flow::Stop, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<std::uint64_t> generation{row.shared};
        std::vector<assistant::AnswerEvent> posted;
        // The arguments are the shared generation counter, this ask's generation, the post
        // callback and the turn. The checks below show that 3 and 7 are stamped on each posted
        // event.
        assistant::AskThreadContext cx{generation, 3,
                                       [&](assistant::AnswerEvent&& e) {
                                           posted.push_back(std::move(e));
                                           // The return value stands for whether the channel took
                                           // the event. When it is false, forward_answer_event
                                           // answers Stop even though the event reached the
                                           // callback.
                                           return row.post_ok;
                                       },
                                       7};
        EXPECT_EQ(assistant::forward_answer_event(cx, vesmark_ai::TextPiece{"hi"}), row.want);
        ASSERT_EQ(posted.size(), row.posted);
        if (!posted.empty()) {
            EXPECT_EQ(posted[0].generation, 3u);
            EXPECT_EQ(posted[0].turn, 7u);
            EXPECT_EQ(std::get<vesmark_ai::TextPiece>(posted[0].event).text, "hi");
        }
    }
}

}  // namespace
