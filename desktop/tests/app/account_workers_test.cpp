// The account workers' context: what the flows send reaches the key-store
// worker's mailbox and the App's channel as messages of the job's generation.
#include "app/workers/account_workers.h"

#include <gtest/gtest.h>

#include "account/session_flows.h"

namespace {

TEST(AccountWorkers, TheContextSendsAsTheJob) {
    app::Channel<app::WorkerMessage> channel;
    auto [key_store, receiver] = worker::KeyStoreBox::open();
    app::AccountJob job{key_store,
                        channel.sender(),
                        std::make_shared<std::atomic<std::uint64_t>>(7),
                        {std::make_shared<os::InputSlot>(), std::make_shared<os::Handshake>()},
                        7,
                        true};
    const account::WorkerContext ctx = worker::account_context(job);
    EXPECT_TRUE(ctx.current());
    const account::AccountSession session{"acc", "ref", "ada@example.com", std::chrono::steady_clock::now()};
    // Before the engine's hello: the token is stored, the notice and the session go to the App.
    EXPECT_TRUE(account::publish_session(ctx, session));
    auto stored = receiver.receive();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->store, std::optional<std::string>("ref"));
    auto notice = channel.try_receive();
    ASSERT_TRUE(notice);
    auto* n = std::get_if<app::WorkerMessage::Notice>(&notice->v);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->text, "Phone connection: engine handshake unavailable");
    auto result = channel.try_receive();
    ASSERT_TRUE(result);
    auto* r = std::get_if<app::WorkerMessage::AccountResult>(&result->v);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->generation, 7u);
    ASSERT_TRUE(r->result.ok());
    EXPECT_EQ(r->result->access_token, "acc");

    // Without the account service's address the sign-in ends with that failure.
    account::end_with_error(ctx, pv::Error("Can't reach it"));
    result = channel.try_receive();
    ASSERT_TRUE(result);
    r = std::get_if<app::WorkerMessage::AccountResult>(&result->v);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->result.error().message, "Can't reach it");
}

}  // namespace
