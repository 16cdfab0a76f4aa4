// The serve loop's part of the cards service: the `cards` event only when the
// list changed, and the `cardResult` of a card answer with and without cards.
#include "serve/cards_events.h"

#include <gtest/gtest.h>

#include "cards/card_store.h"

namespace {

using pv::json::Sorted;

// Tests the two serve functions for cards against an in-memory store that holds one launch with
// one waiting `ask` card. Each event the functions write is kept as compact JSON text in
// `events_`. One `last` string is passed to every `send_cards` call, and the test expects a new
// `cards` event only when the card list differs from it. Answering the card through `card_result`
// changes that list. A repeated answer and a null store both give refusal messages.
class CardsEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock always returns the same instant, so the seeded card's lease and expiry fall 20
        // s and 1500 s after it.
        auto opened = cards::open_store(
            ":memory:", [] { return std::uint64_t{1'700'000'000'000}; }, &gate_);
        ASSERT_TRUE(opened.ok());
        store_ = *opened;
        // The lock stays held until SetUp returns, so the seed inserts run alone on the
        // connection.
        auto [lock, db] = store_->lock();
        ASSERT_TRUE(
            db.exec("INSERT INTO launches(id, key, kind, cwd, title, created) VALUES("
                    "'00000000-0000-4000-8000-000000000001', x'00', 'claude', '/w', 'T', 1);"
                    "INSERT INTO cards(id, launch, kind, body, state, created, lease, expires) VALUES("
                    "'00000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-000000000001', 'ask', "
                    "'{\"details\":null,\"options\":[],\"question\":\"Q\"}', 'waiting', 2, "
                    "1700000020000, 1700001500000)")
                .ok());
    }
    // Expected strings list members in name order, as compact output writes them.
    void write(const runtime::EngineEvent& e) { events_.push_back(pv::json::compact(e)); }

    computer::AppAccessGate gate_;
    std::shared_ptr<cards::CardStore> store_;
    std::vector<std::string> events_;
};

TEST_F(CardsEventsTest, CardsEventOnlyWhenTheListChanged) {
    std::string last;
    auto writer = [this](const runtime::EngineEvent& e) { write(e); };
    // The second call sees the same list as `last`, so only one event is expected.
    serve::send_cards(store_.get(), last, writer);
    serve::send_cards(store_.get(), last, writer);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].rfind(R"({"launches":[{"agentId":null,"cards":[{"answer":null,)", 0), 0u)
        << events_[0];
    // 15 is the length of `"type":"cards"}`, the event's last member.
    EXPECT_EQ(events_[0].substr(events_[0].size() - 15), R"("type":"cards"})");

    model::requests::CardAnswer request;
    request.request_id = "r1";
    request.card_id = "00000000-0000-4000-8000-000000000002";
    request.revision = 1;
    request.answer.text = "Yes";
    EXPECT_EQ(pv::json::compact(serve::card_result(store_.get(), request)),
              R"({"cardId":"00000000-0000-4000-8000-000000000002","message":null,"ok":true,"requestId":"r1",)"
              R"("type":"cardResult"})");
    // The answer moved the card to answered, so the list no longer matches `last` and a second
    // event follows.
    serve::send_cards(store_.get(), last, writer);
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_NE(events_[1].find(R"("state":"answered")"), std::string::npos);

    // The same answer again: the card is no longer waiting.
    EXPECT_EQ(
        pv::json::compact(serve::card_result(store_.get(), request)),
        R"({"cardId":"00000000-0000-4000-8000-000000000002","message":"The agent isn't waiting for this any )"
        R"(more.","ok":false,"requestId":"r1","type":"cardResult"})");
    // Without a store nothing is sent and answers are refused.
    std::string none;
    // With a null store, nothing is written, so the count stays at 2.
    serve::send_cards(nullptr, none, writer);
    EXPECT_EQ(events_.size(), 2u);
    EXPECT_EQ(
        pv::json::compact(serve::card_result(nullptr, request)),
        R"({"cardId":"00000000-0000-4000-8000-000000000002","message":"Cards aren't available.","ok":false,)"
        R"("requestId":"r1","type":"cardResult"})");
}

}  // namespace
