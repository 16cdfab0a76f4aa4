// The link worker against a fake core on real time: the status words, the
// pairing and its outcomes, a revoked credential, back-pressure, identity
// failures, a new core instance, forgetting, deliveries and a broken core.
#include "vesmark_link/link_worker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "support/fake_core.h"
#include "support/temp_dir.h"
#include "vesmark_link/core_commands.h"
#include "vesmark_link/saved_identity.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing_support::FakeCore;
using vesmark_link::LinkRequest;
using vesmark_link::LinkStatus;

// Upper bound for every wait in this file; the polls return as soon as their condition holds, so a
// large bound costs time only when a test fails.
constexpr auto kSoon = 10s;  // generous: the suite runs in parallel

// Each test gets its own temporary directory and a FakeCore rooted at run_dir(). No worker runs
// until start(), so a test can write the run file, script answers or save an identity before the
// worker first looks.
struct WorkerFixture : ::testing::Test {
    // The FakeCore is built from run_dir(), which reads tmp. This works because tmp is declared
    // before core and is therefore constructed first.
    WorkerFixture() : core(run_dir()) {}
    // Setting the stop flag and then joining lets the worker loop exit before its shared state is
    // destroyed. If start() never ran, stop is null and the thread is not joinable, so nothing
    // happens.
    ~WorkerFixture() override {
        if (stop) stop->store(true);
        if (thread.joinable()) thread.join();
    }

    // Until this directory exists, the worker reports "notInstalled", as the first test shows.
    std::filesystem::path run_dir() const { return tmp.path() / "roaming" / "Vesmark" / "core" / "runtime"; }
    std::filesystem::path identity() const { return tmp.path() / "support" / "vesmark-client.json"; }

    void start() {
        vesmark_link::LinkOptions o;
        o.run_dir = run_dir();
        o.identity_file = identity();
        // A program that exits at once with success, so nothing real is launched from the tests.
        o.opener = "/bin/true";
        // One flag is shared between the options handed to the worker and the fixture, so the
        // destructor can signal the running thread.
        o.stop = stop = std::make_shared<std::atomic<bool>>(false);
        shared = std::make_shared<vesmark_link::LinkShared>();
        // The sender stays with the fixture for send(), and the receiver is moved into the worker
        // thread.
        auto [tx, rx] = runtime::make_channel<LinkRequest>();
        requests = std::move(tx);
        // The lambda is mutable so that its captured copies can be moved into run(). The fixture
        // keeps its own shared pointer to read the status.
        thread = std::thread([s = shared, rx = std::move(rx), o]() mutable {
            vesmark_link::run(std::move(s), std::move(rx), std::move(o));
        });
    }

    void send(LinkRequest::Pair p) { requests.send(LinkRequest{p}); }
    void send(LinkRequest::CancelPair p) { requests.send(LinkRequest{p}); }
    void send(LinkRequest::Forget p) { requests.send(LinkRequest{p}); }

    // Reads the status the worker last published in the shared state. It can be called from the
    // test thread while the worker runs.
    LinkStatus now() const { return vesmark_link::current_status(*shared); }

    // Waits until the record satisfies `want`; the last record seen.
    template <class Pred>
    LinkStatus wait(Pred want, std::chrono::milliseconds within = kSoon) const {
        // The deadline uses the steady clock, so wall-clock changes during the parallel suite
        // cannot cut a wait short or stretch it.
        const auto until = std::chrono::steady_clock::now() + within;
        LinkStatus s = now();
        // Polls every 20 ms: with the 10 s default that is about 500 reads. The last record is
        // returned even on timeout, so a failing EXPECT prints what was actually seen.
        while (!want(s) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
            s = now();
        }
        return s;
    }
    LinkStatus wait_status(std::string_view status) const {
        return wait([&](const LinkStatus& s) { return s.status == status; });
    }

    // Pairs through the fake core and waits for "connected".
    void pair_and_approve() {
        // ASSERT inside a void helper returns only from this helper. The calling test then goes on
        // and fails later on its own checks. "ABC-123" is the code the fake core hands out while
        // its pair state is pending.
        ASSERT_EQ(wait_status("readOnly").status, "readOnly");  // pairing needs a core
        send(LinkRequest::Pair{});
        ASSERT_EQ(wait_status("pairing").pairing_code, "ABC-123");
        core.set_pair_state("approved");
        ASSERT_EQ(wait_status("connected").status, "connected");
    }

    testing_support::TempDir tmp;
    FakeCore core;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<vesmark_link::LinkShared> shared;
    vesmark_link::LinkSender requests;
    std::thread thread;
};

// The worker moves through the states as the disk changes: with no runtime directory it reports
// notInstalled, with an empty directory notRunning, and with a valid run file readOnly.
TEST_F(WorkerFixture, NotInstalledThenNotRunningThenReadOnly) {
    start();
    EXPECT_EQ(wait_status("notInstalled").status, "notInstalled");
    std::filesystem::create_directories(run_dir());
    const auto made = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_status("notRunning").status, "notRunning");
    // The delay is measured from the moment the directory is created, so it checks that the worker
    // re-reads the disk on its periodic refresh.
    EXPECT_LT(std::chrono::steady_clock::now() - made,
              7s);  // a refresh period (3 s) and room for a busy machine

    // One running terminal gives an agent count of 1. The listed node's status still reads
    // "unknown" while unpaired.
    core.set_terminals(Json::array({{{"canvasId", "c"}, {"id", "n"}, {"state", "running"}}}));
    core.write_run_file();
    LinkStatus s = wait_status("readOnly");
    EXPECT_EQ(s.status, "readOnly");
    EXPECT_FALSE(s.paired);
    EXPECT_EQ(s.core_version, "1.2.3");
    EXPECT_EQ(s.agent_count, 1u);
    ASSERT_EQ(s.nodes.size(), 1u);
    EXPECT_EQ(s.nodes[0].status, "unknown");
    // The first handshake uses the CLI credential and the cli principal, and its request id ends
    // with "-1".
    auto hs = core.seen_method("core.handshake");
    ASSERT_FALSE(hs.empty());
    EXPECT_EQ(hs[0].auth, "Bearer cli-secret");
    EXPECT_EQ(hs[0].body["principal"], (Json{{"kind", "cli"}, {"id", "vesmark-pyrvane"}}));
    EXPECT_TRUE(hs[0].body["requestId"].get<std::string>().ends_with("-1"));

    // A run file whose process ended, or that breaks a rule: not running.
    core.write_run_text("not json");
    // A run file that is not JSON takes the state back to notRunning and clears the agent count
    // and the core version.
    EXPECT_EQ(wait_status("notRunning").status, "notRunning");
    EXPECT_EQ(now().agent_count, 0u);
    EXPECT_FALSE(now().core_version);
}

// Approval saves an identity holding the paired credential and a fresh client id. After that,
// terminal.list uses the paired credential with a local-client principal, and Forget deletes the
// file and returns to readOnly.
TEST_F(WorkerFixture, PairingApprovedThenForget) {
    core.write_run_file();
    start();
    pair_and_approve();
    auto saved = vesmark_link::load_identity(identity());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->credential, FakeCore::kPairedCredential);
    EXPECT_EQ(saved->client_id.size(), 36u);  // a hyphenated UUID
    // Index 14 is the UUID version digit. A '4' means a random (version 4) UUID.
    EXPECT_EQ(saved->client_id[14], '4');
    struct stat st {};
    ASSERT_EQ(::stat(identity().c_str(), &st), 0);
    // The saved identity file must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    LinkStatus s = now();
    EXPECT_TRUE(s.paired);
    EXPECT_FALSE(s.pairing_code);
    EXPECT_FALSE(s.message);
    auto requests_seen = core.seen();
    auto pair = std::find_if(requests_seen.begin(), requests_seen.end(),
                             [](const FakeCore::Seen& r) { return r.path == "/pair/request"; });
    ASSERT_NE(pair, requests_seen.end());
    // The pair request carries the same client id that ends up saved, so the saved credential
    // belongs to that id.
    EXPECT_EQ(pair->body["clientId"], saved->client_id);
    auto lists = core.seen_method("terminal.list");
    EXPECT_EQ(lists.back().auth, "Bearer paired-secret");
    EXPECT_EQ(lists.back().body["principal"], (Json{{"kind", "local-client"}, {"id", saved->client_id}}));

    send(LinkRequest::Forget{});
    EXPECT_EQ(wait_status("readOnly").status, "readOnly");
    EXPECT_FALSE(std::filesystem::exists(identity()));
}

// Each rejected outcome shows its own message, clears the pairing code and falls back to readOnly.
// The pair state is reset to pending before every new Pair, so the fake core offers a code again.
TEST_F(WorkerFixture, PairingOutcomes) {
    struct Row {
        const char* state;
        const char* message;
    };
    const Row rows[] = {{"denied", "Vesmark declined the connection."},
                        {"expired", "The request expired. Try again."}};
    core.write_run_file();
    start();
    ASSERT_EQ(wait_status("readOnly").status, "readOnly");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        core.set_pair_state("pending");
        send(LinkRequest::Pair{});
        ASSERT_EQ(wait_status("pairing").pairing_code, "ABC-123");
        core.set_pair_state(row.state);
        LinkStatus s = wait([&](const LinkStatus& s) { return s.message == row.message; });
        EXPECT_EQ(s.message, row.message);
        EXPECT_FALSE(s.pairing_code);
        EXPECT_EQ(wait_status("readOnly").status, "readOnly");
    }
    // Cancelled: the code goes at once, the status at the next refresh.
    core.set_pair_state("pending");
    send(LinkRequest::Pair{});
    ASSERT_EQ(wait_status("pairing").pairing_code, "ABC-123");
    send(LinkRequest::CancelPair{});
    LinkStatus s = wait([](const LinkStatus& s) { return !s.pairing_code; });
    EXPECT_FALSE(s.pairing_code);
    EXPECT_EQ(wait_status("readOnly").status, "readOnly");
}

// Asking to pair with the directory present but no run file leaves the status at notRunning and
// only sets a message.
TEST_F(WorkerFixture, PairWithoutCore) {
    std::filesystem::create_directories(run_dir());
    start();
    ASSERT_EQ(wait_status("notRunning").status, "notRunning");
    send(LinkRequest::Pair{});
    LinkStatus s = wait([](const LinkStatus& s) { return s.message.has_value(); });
    EXPECT_EQ(s.message, "Open Vesmark Desktop first.");
    EXPECT_EQ(s.status, "notRunning");
}

// A saved credential that the core has revoked is detected at startup. The identity file is
// deleted, so the next start does not try it again, and the message tells the user to connect
// again.
TEST_F(WorkerFixture, RevokedCredentialFallsBackToReadOnly) {
    ASSERT_TRUE(
        vesmark_link::save_identity(identity(), model::Saved{"client-7", FakeCore::kPairedCredential}).ok());
    core.revoke(FakeCore::kPairedCredential);
    core.write_run_file();
    start();
    LinkStatus s = wait_status("readOnly");
    EXPECT_EQ(s.status, "readOnly");
    EXPECT_EQ(s.message, "Vesmark disconnected Pyrvane. Connect again to reply through Vesmark.");
    EXPECT_FALSE(std::filesystem::exists(identity()));
}

// A revocation after pairing is noticed during listing. The worker then performs a new handshake,
// which the handshake count taken beforehand proves, and settles in readOnly.
TEST_F(WorkerFixture, RevokedWhileListingReconnects) {
    core.write_run_file();
    start();
    pair_and_approve();
    const std::size_t handshakes = core.seen_method("core.handshake").size();
    core.revoke(FakeCore::kPairedCredential);
    LinkStatus s =
        wait([](const LinkStatus& s) { return s.message && s.message->find("Vesmark disconnected") == 0; });
    EXPECT_EQ(s.message, "Vesmark disconnected Pyrvane. Connect again to reply through Vesmark.");
    EXPECT_EQ(wait_status("readOnly").status, "readOnly");
    EXPECT_GT(core.seen_method("core.handshake").size(), handshakes);
}

TEST_F(WorkerFixture, BackPressureWaitsAMinute) {
    core.script("terminal.list", [](const Json&) {
        return FakeCore::Answer{200, R"({"ok":false,"error":{"code":"BACKPRESSURE"}})"};
    });
    core.write_run_file();
    start();
    LinkStatus s = wait_status("error");
    EXPECT_EQ(s.message, "Vesmark asked Pyrvane to slow down. Trying again in a minute.");
    const std::size_t lists = core.seen_method("terminal.list").size();
    std::this_thread::sleep_for(4s);  // longer than a normal refresh period
    EXPECT_EQ(core.seen_method("terminal.list").size(), lists);
}

// A handshake whose proof does not check out ends in error before any terminal.list is sent. A
// handshake that reports a different instance id gives the separate "changed while connecting"
// message.
TEST_F(WorkerFixture, IdentityCheckFailures) {
    core.script("core.handshake", [](const Json&) {
        return FakeCore::ok(Json{{"instanceId", "instance-1"},
                                 {"processStart", "2026-01-01T00:00:00Z"},
                                 {"challengeProof", "AAAA"}});
    });
    core.write_run_file();
    start();
    LinkStatus s = wait_status("error");
    EXPECT_EQ(s.message, "Vesmark core failed the identity check");
    EXPECT_TRUE(core.seen_method("terminal.list").empty());

    // Re-scripting while the worker runs: the next refresh repeats the handshake, because the
    // earlier one failed.
    core.script("core.handshake", [](const Json&) { return FakeCore::ok(Json{{"instanceId", "other"}}); });
    s = wait([](const LinkStatus& s) { return s.message == "Vesmark core changed while connecting"; });
    EXPECT_EQ(s.message, "Vesmark core changed while connecting");
    EXPECT_EQ(s.status, "error");
}

// While the instance stays the same, later refreshes reuse the connection without a new handshake.
// A rewritten run file naming a new instance forces a second handshake.
TEST_F(WorkerFixture, NewInstanceRepeatsTheHandshakeSameInstanceKeepsTheClient) {
    core.write_run_file();
    start();
    ASSERT_EQ(wait_status("readOnly").status, "readOnly");
    const std::size_t lists = core.seen_method("terminal.list").size();
    // Waiting for one more list than already seen proves a full extra refresh ran while the
    // handshake count stayed at 1.
    ASSERT_TRUE(core.wait_method("terminal.list", static_cast<int>(lists) + 1));
    EXPECT_EQ(core.seen_method("core.handshake").size(), 1u);

    core.set_instance("instance-2");
    core.write_run_file();
    ASSERT_TRUE(core.wait_method("core.handshake", 2));
    EXPECT_EQ(wait_status("readOnly").status, "readOnly");
}

// Malformed answers only change the status, and the worker keeps running. An HTML handshake body
// gives the message "error: ".
TEST_F(WorkerFixture, BrokenCoreNeverStopsTheWorker) {
    core.script("terminal.list", [](const Json&) {
        return FakeCore::Answer{200, R"({"ok":true,"result":{"x":[1,{}]}})"};
    });
    core.script("core.handshake", [](const Json&) { return FakeCore::Answer{200, "<html>"}; });
    core.write_run_file();
    start();
    LinkStatus s = wait_status("error");
    EXPECT_EQ(s.message, "error: ");
    // Now a core that answers with the wrong types everywhere.
    core.script("core.handshake", [](const Json& body) {
        const std::string challenge = body["payload"]["challenge"];
        return FakeCore::ok(Json{
            {"instanceId", "instance-1"},
            {"processStart", "2026-01-01T00:00:00Z"},
            {"generation", "six"},
            {"challengeProof",
             vesmark_link::expected_proof("cli-secret", challenge, "instance-1", "2026-01-01T00:00:00Z")}});
    });
    s = wait_status("readOnly");
    EXPECT_EQ(s.status, "readOnly");
    // The terminal.list result has no usable terminals, so the count stays 0 while the status is
    // still readOnly.
    EXPECT_EQ(s.agent_count, 0u);
}

// A delivery whose ticket was cancelled beforehand is dropped: its reply sender is destroyed
// without a reply. A live ticket is marked started, gets "delivered", and only that text reaches
// the core.
TEST_F(WorkerFixture, WithdrawnDeliveryIsNeverSent) {
    core.write_run_file();
    start();
    pair_and_approve();
    vesmark_link::TerminalNode node;
    node.canvas_id = "c";
    node.id = "n";

    auto ticket = std::make_shared<computer::DeliveryTicket>(0);
    // cancel() succeeds here because nothing has started the ticket yet.
    ASSERT_TRUE(ticket->cancel());
    // Capacity 1 is enough, since at most one reply is ever sent per delivery.
    auto [tx, rx] = runtime::make_channel<pv::Result<std::string>>(1);
    requests.send(LinkRequest{LinkRequest::Deliver{node, "withdrawn", ticket, std::move(tx)}});
    std::optional<pv::Result<std::string>> reply;
    // Dropped without a reply: the reply channel closes.
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + kSoon, reply),
              runtime::RecvStatus::disconnected);

    auto live = std::make_shared<computer::DeliveryTicket>(0);
    auto [tx2, rx2] = runtime::make_channel<pv::Result<std::string>>(1);
    requests.send(LinkRequest{LinkRequest::Deliver{node, "kept", live, std::move(tx2)}});
    ASSERT_EQ(rx2.recv_until(std::chrono::steady_clock::now() + kSoon, reply), runtime::RecvStatus::message);
    ASSERT_TRUE(reply->ok());
    EXPECT_EQ(**reply, "delivered");
    EXPECT_TRUE(live->started());
    auto sent = core.seen_method("bus.mutate");
    // Exactly one bus.mutate shows the withdrawn text was never sent. The text sits at index 2 of
    // the payload's args.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body["payload"]["args"][2], "kept");
}

}  // namespace
