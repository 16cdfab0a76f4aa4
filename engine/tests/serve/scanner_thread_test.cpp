// The scanner thread: scans and history reads in order, each answered on the
// loop channel, from the thread's own last scan.
#include "serve/scanner_thread.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using serve::ScanRequest;
using serve::ServeMessage;

model::Agent agent(std::string id, std::string title) {
    model::Agent a;
    a.id = std::move(id);
    a.title = std::move(title);
    return a;
}

// Hands out the lists it is given, one per scan; history gives the title of
// the agent it was called with, so a test sees which copy it got.
struct FakeSource final : serve::ScanSource {
    std::vector<std::vector<model::Agent>> lists;
    std::size_t next = 0;
    bool fail_next_scan = false;

    std::vector<model::Agent> scan() override {
        if (fail_next_scan) {
            fail_next_scan = false;
            throw std::runtime_error("proc went away");
        }
        return lists.at(next++);
    }
    std::optional<std::vector<model::ChatMessage>> history(const model::Agent& a) override {
        if (a.id == "no-reader") return std::nullopt;
        return std::vector<model::ChatMessage>{{model::Role::Agent, a.title.value_or(""), std::nullopt}};
    }
};

struct ScannerFixture : ::testing::Test {
    void start(std::unique_ptr<FakeSource> source) {
        auto [stx, srx] = runtime::make_channel<ScanRequest>(serve::kScannerChannelCapacity);
        auto [ltx, lrx] = runtime::make_channel<ServeMessage>();
        requests = std::move(stx);
        results = std::move(lrx);
        thread = std::thread(serve::scanner_thread, std::move(srx), std::move(ltx), std::move(source));
    }
    ~ScannerFixture() override {
        requests.reset();
        if (thread.joinable()) thread.join();
    }

    void scan() { ASSERT_EQ(requests.send(ScanRequest{ScanRequest::Scan{}}), runtime::SendOutcome::sent); }
    void history(std::string request_id, model::Agent copy) {
        ASSERT_EQ(requests.send(ScanRequest{ScanRequest::History{std::move(request_id), std::move(copy)}}),
                  runtime::SendOutcome::sent);
    }
    ServeMessage next() {
        auto m = results.recv();
        EXPECT_TRUE(m.has_value());
        return m ? std::move(*m) : ServeMessage{};
    }

    serve::ScanSender requests;
    serve::LoopReceiver results;
    std::thread thread;
};

TEST_F(ScannerFixture, ScanAndHistoryFromTheThreadsOwnLastScan) {
    auto src = std::make_unique<FakeSource>();
    src->lists = {{agent("a", "from scan 1"), agent("no-reader", "x")}, {agent("b", "from scan 2")}};
    start(std::move(src));

    // Before any scan nothing is known.
    history("shell-1", agent("a", "from the loop"));
    auto first = std::get<ServeMessage::HistoryDone>(next().v);
    EXPECT_EQ(first.request_id, "shell-1");
    EXPECT_EQ(first.agent_id, "a");
    EXPECT_FALSE(first.messages.has_value());

    scan();
    EXPECT_EQ(std::get<ServeMessage::Scanned>(next().v).agents,
              (std::vector<model::Agent>{agent("a", "from scan 1"), agent("no-reader", "x")}));

    // The history is read for the scan's own record, not the loop's copy.
    history("shell-2", agent("a", "from the loop"));
    auto second = std::get<ServeMessage::HistoryDone>(next().v);
    ASSERT_TRUE(second.messages.has_value());
    ASSERT_EQ(second.messages->size(), 1u);
    EXPECT_EQ((*second.messages)[0].text, "from scan 1");

    history("shell-3", agent("no-reader", ""));
    EXPECT_FALSE(std::get<ServeMessage::HistoryDone>(next().v).messages.has_value());

    // An agent the loop still shows but the thread's last scan no longer has.
    scan();
    EXPECT_EQ(std::get<ServeMessage::Scanned>(next().v).agents.size(), 1u);
    history("shell-4", agent("a", "from the loop"));
    auto gone = std::get<ServeMessage::HistoryDone>(next().v);
    EXPECT_EQ(gone.agent_id, "a");
    EXPECT_FALSE(gone.messages.has_value());
}

TEST_F(ScannerFixture, FailedScanIsAnsweredWithTheLastList) {
    auto src = std::make_unique<FakeSource>();
    src->lists = {{agent("a", "t")}};
    FakeSource* raw = src.get();
    start(std::move(src));
    scan();
    EXPECT_EQ(std::get<ServeMessage::Scanned>(next().v).agents.size(), 1u);
    raw->fail_next_scan = true;  // read by the thread only after the next request
    scan();
    EXPECT_EQ(std::get<ServeMessage::Scanned>(next().v).agents, std::vector<model::Agent>{agent("a", "t")});
}

TEST_F(ScannerFixture, EndsWhenTheScannerChannelCloses) {
    start(std::make_unique<FakeSource>());
    requests.reset();
    thread.join();
    // It posted nothing, and let go of the loop channel.
    EXPECT_FALSE(results.recv().has_value());
}

TEST_F(ScannerFixture, EndsWhenTheLoopChannelCloses) {
    auto src = std::make_unique<FakeSource>();
    src->lists = {{}, {}};
    start(std::move(src));
    results.close();
    scan();
    thread.join();  // the failed post ended it although its channel is open
}

}  // namespace
