// The core client against a fake core: the envelope, how each failure of a
// `/command` reads, the pairing requests, the handshake's checks, the
// listings and the delivery's refusals.
#include "vesmark_link/core_commands.h"

#include <gtest/gtest.h>

#include "support/fake_core.h"
#include "support/temp_dir.h"

namespace {

using Json = nlohmann::json;
using testing_support::FakeCore;
using vesmark_link::CoreClient;
using vesmark_link::TerminalNode;

// Builds an expected node with only these fields set. Every other field keeps its default, so a
// whole-node comparison also checks that the listing leaves those fields at their defaults.
TerminalNode node_of(std::string canvas, std::string id, std::string status = "",
                     std::optional<std::string> display_name = std::nullopt) {
    TerminalNode n;
    n.canvas_id = std::move(canvas);
    n.id = std::move(id);
    n.status = std::move(status);
    n.display_name = std::move(display_name);
    return n;
}

// The fake core serves under tmp/runtime. Its run file is written before any test reads it,
// because client() parses that file to find the port and the credential.
struct CoreFixture : ::testing::Test {
    CoreFixture() : core(tmp.path() / "runtime") { core.write_run_file(); }

    // An unpaired client has no saved identity, and client_kind then makes a cli client. With
    // saved set, the tests expect a local-client principal that sends the paired credential.
    CoreClient client(bool paired) {
        auto run = vesmark_link::read_run_file(tmp.path() / "runtime");
        EXPECT_TRUE(run);
        std::optional<model::Saved> saved;
        if (paired) saved = model::Saved{"client-7", FakeCore::kPairedCredential};
        return vesmark_link::client_kind(*run, saved);
    }

    // A paired client the fake core accepts.
    CoreClient paired() {
        // The fake answers approved only after this state change, and the poll must succeed before
        // the client is handed out for paired calls.
        core.set_pair_state("approved");
        CoreClient c = client(true);
        EXPECT_TRUE(vesmark_link::pair_poll(c, "client-7", "req-1").ok());
        return c;
    }

    testing_support::TempDir tmp;
    FakeCore core;
};

// Shows the envelope of an unpaired client. The requestId is a fixed prefix, then a millisecond
// time, then a counter that starts at 1 and rises by one per call. Only a call made with the last
// argument true, a mutating one, carries an idempotencyKey, which is the requestId followed by -m.
TEST_F(CoreFixture, CliClientEnvelope) {
    CoreClient c = client(false);
    EXPECT_EQ(c.kind, "cli");
    EXPECT_EQ(c.client_id, "vesmark-pyrvane");
    ASSERT_TRUE(vesmark_link::command(c, "terminal.list", Json::object(), false).ok());
    ASSERT_TRUE(vesmark_link::command(c, "bus.mutate", Json::object(), true).ok());
    auto seen = core.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].auth, "Bearer cli-secret");
    const Json& first = seen[0].body;
    EXPECT_EQ(first["apiVersion"], 2);
    EXPECT_EQ(first["principal"], (Json{{"kind", "cli"}, {"id", "vesmark-pyrvane"}}));
    EXPECT_EQ(first["method"], "terminal.list");
    EXPECT_EQ(first["payload"], Json::object());
    const std::string id = first["requestId"];
    // rfind with start position 0 returns 0 only when the id begins with the prefix.
    EXPECT_EQ(id.rfind("pyrvane-", 0), 0u);
    EXPECT_EQ(id.substr(id.size() - 2), "-1");
    EXPECT_FALSE(first.contains("idempotencyKey"));
    // Takes the digits between the 8-character prefix and the next dash, which is the time in the
    // id. deadlineAt must be at least 10,000 ms later than that.
    EXPECT_GE(first["deadlineAt"].get<std::uint64_t>(),
              std::stoull(id.substr(8, id.find('-', 8) - 8)) + 10000);
    const Json& second = seen[1].body;
    const std::string id2 = second["requestId"];
    EXPECT_EQ(id2.substr(id2.size() - 2), "-2");
    EXPECT_EQ(second["idempotencyKey"], id2 + "-m");
}

// Error text is built as code: message. A 401 always reads as revoked. A 403 reads as revoked only
// when details.revoked is the boolean true. The message comes from error.message and only when it
// is a string, with a top-level message ignored. A 200 counts as success only when ok is the
// boolean true, and anything else gives the error's code, or error, with an empty message.
TEST_F(CoreFixture, CommandFailures) {
    struct Row {
        const char* name;
        FakeCore::Answer answer;
        std::string want;  // "" for success
    };
    const Row rows[] = {
        {"401 without body", {401, ""}, "revoked: not authorized"},
        {"401 with message", {401, R"({"error":{"message":"who?"}})"}, "revoked: who?"},
        {"403 revoked",
         {403, R"({"error":{"details":{"revoked":true}},"message":"x"})"},
         "revoked: not authorized"},
        {"403 revoked with message",
         {403, R"({"error":{"message":"gone","details":{"revoked":true}}})"},
         "revoked: gone"},
        {"403 revoked as text",
         {403, R"({"error":{"code":"NOPE","details":{"revoked":"true"}}})"},
         "NOPE: request failed"},
        {"500 html", {500, "<html><body>oops</body></html>"}, "error: request failed"},
        {"500 with code and message", {500, R"({"error":{"code":"BUSY","message":"later"}})"}, "BUSY: later"},
        {"500 wrong types", {500, R"({"error":{"code":5,"message":["x"]}})"}, "error: request failed"},
        {"200 ok false only code",
         {200, R"({"ok":false,"error":{"code":"BACKPRESSURE"}})"},
         "BACKPRESSURE: "},
        {"200 no ok", {200, R"({"result":1})"}, "error: "},
        {"200 ok as text", {200, R"({"ok":"true","result":1})"}, "error: "},
        {"200 not json", {200, "hello"}, "error: "},
        {"200 array", {200, "[1,2]"}, "error: "},
        {"200 ok without result", {200, R"({"ok":true})"}, ""},
    };
    CoreClient c = client(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The scripted answer is replaced for each row. The lambda captures row by reference,
        // which holds because the call is made inside the same iteration.
        core.script("x.test", [&](const Json&) { return row.answer; });
        auto got = vesmark_link::command(c, "x.test", Json::object(), false);
        if (row.want.empty()) {
            ASSERT_TRUE(got.ok()) << got.error().full_text();
            EXPECT_TRUE(got->is_null());
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().full_text(), row.want);
        }
    }
}

// Port 1 is used for the core. The error gives a plain message and keeps the underlying failure in
// causes. The request counter still advances, so a retry never reuses a requestId.
TEST_F(CoreFixture, UnreachableCore) {
    core.write_run_file();
    auto run = vesmark_link::read_run_file(tmp.path() / "runtime");
    ASSERT_TRUE(run);
    run->port = 1;  // nothing listens there
    CoreClient c = vesmark_link::client_kind(*run, std::nullopt);
    auto got = vesmark_link::command(c, "terminal.list", Json::object(), false);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, "Vesmark isn't reachable");
    EXPECT_FALSE(got.error().causes.empty());
    EXPECT_EQ(c.request_counter, 1u);  // the counter moved on
}

// pair_request goes out without an Authorization header and with a body of client id, name and
// version only. The fake answers req-1 and ABC-123, and a poll before approval reads pending with
// no credential.
TEST_F(CoreFixture, Pairing) {
    CoreClient c = client(false);
    auto started = vesmark_link::pair_request(c, "new-id");
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(started->request_id, "req-1");
    EXPECT_EQ(started->code, "ABC-123");
    auto seen = core.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].auth, "");
    EXPECT_EQ(seen[0].body,
              (Json{{"clientId", "new-id"}, {"name", "Vesmark Pyrvane"}, {"version", "0.6.16"}}));

    auto polled = vesmark_link::pair_poll(c, "new-id", "req-1");
    ASSERT_TRUE(polled.ok());
    EXPECT_EQ(polled->state, "pending");
    EXPECT_FALSE(polled->credential);
}

TEST_F(CoreFixture, PairingReplies) {
    // Answers of a pairing endpoint, through a fake whose /pair routes are
    // replaced by a plain server.
    struct Row {
        const char* name;
        int status;
        std::string body;
        std::string want_request;  // the error of pair_request, or "" for success
        std::string want_state;    // the state of pair_poll, when it succeeds
    };
    const Row rows[] = {
        {"404", 404, "", "unsupported: this version of Vesmark can't pair with Pyrvane yet", ""},
        {"500 default", 500, "", "pairing failed (500)", ""},
        {"error message", 409, R"({"error":{"message":"busy"},"message":"top"})", "busy (409)", ""},
        {"top message", 400, R"({"message":"top"})", "top (400)", ""},
        {"no requestId", 200, R"({"code":"A"})", "no requestId", "pending"},
        {"no code", 200, R"({"requestId":"r"})", "no code", "pending"},
        {"code as number", 200, R"({"requestId":"r","code":5})", "no code", "pending"},
        {"empty object", 200, "{}", "no requestId", "pending"},
        {"state as number", 200, R"({"state":5,"credential":7})", "no requestId", "pending"},
    };
    // The plain server answers every /pair/ post with whatever status and body the current row
    // set. It runs its handler on its own thread, so both values are changed and read only under
    // mu.
    httplib::Server plain;
    int status = 200;
    std::string body;
    std::mutex mu;
    plain.Post(R"(/pair/.*)", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mu);
        res.status = status;
        res.set_content(body, "application/json");
    });
    // The server binds first so that the port is known, then listens on a thread. The loop waits
    // up to about 5 s for it to be running before the client uses it.
    const int port = plain.bind_to_any_port("127.0.0.1");
    std::thread t([&] { plain.listen_after_bind(); });
    for (int i = 0; i < 5000 && !plain.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The client goes before the server stops: its open connection would
    // keep the server waiting.
    std::optional<CoreClient> held = client(false);
    CoreClient& c = *held;
    // The client is pointed at the plain server in place of the fake core.
    c.run.port = static_cast<std::uint16_t>(port);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard lock(mu);
            status = row.status;
            body = row.body;
        }
        // pair_request fails on every row. On errors the text is the message followed by the
        // status, with error.message preferred over a top-level message and a 404 worded
        // specially. Even a 200 fails when requestId is absent or code is not a string.
        auto started = vesmark_link::pair_request(c, "id");
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error().full_text(), row.want_request);
        // For a 2xx body, the poll reads a missing or non-string state as pending and a non-string
        // credential as none. For any error status the poll fails.
        auto polled = vesmark_link::pair_poll(c, "id", "r");
        if (row.want_state.empty()) {
            ASSERT_FALSE(polled.ok());
        } else {
            ASSERT_TRUE(polled.ok());
            EXPECT_EQ(polled->state, row.want_state);
            EXPECT_FALSE(polled->credential);
        }
    }
    held.reset();
    plain.stop();
    t.join();
}

// The challenge is 43 characters, the length of 32 random bytes in unpadded base64url. The client
// asks for API version 2 only, as both bounds are 2.
TEST_F(CoreFixture, Handshake) {
    CoreClient c = client(false);
    ASSERT_TRUE(vesmark_link::handshake(c).ok());
    auto seen = core.seen_method("core.handshake");
    ASSERT_EQ(seen.size(), 1u);
    const Json& payload = seen[0].body["payload"];
    EXPECT_EQ(payload["challenge"].get<std::string>().size(), 43u);
    EXPECT_EQ(payload["clientVersion"], "pyrvane-0.6.16");
    EXPECT_EQ(payload["apiMin"], 2);
    EXPECT_EQ(payload["apiMax"], 2);
}

// The right answer matches the fake's run file: instance-1, its process start and generation 6,
// with a proof keyed by the cli credential. A generation counts only when it is a non-negative
// number that differs, so a missing, text or negative one is ignored. A missing instance counts as
// a change. The proof must be the exact unpadded base64url for the right key.
TEST_F(CoreFixture, HandshakeChecks) {
    struct Row {
        const char* name;
        std::function<void(Json&)> change;  // of the right answer
        std::string want;                   // "" for success
    };
    const std::string changed = "Vesmark core changed while connecting";
    const std::string identity = "Vesmark core failed the identity check";
    const Row rows[] = {
        {"right", [](Json&) {}, ""},
        {"no generation", [](Json& r) { r.erase("generation"); }, ""},
        {"generation as text", [](Json& r) { r["generation"] = "7"; }, ""},
        {"generation negative", [](Json& r) { r["generation"] = -1; }, ""},
        {"generation 7 against 6", [](Json& r) { r["generation"] = 7; }, changed},
        {"other instance", [](Json& r) { r["instanceId"] = "other"; }, changed},
        {"instance missing", [](Json& r) { r.erase("instanceId"); }, changed},
        {"other process start", [](Json& r) { r["processStart"] = "later"; }, changed},
        {"proof padded", [](Json& r) { r["challengeProof"] = r["challengeProof"].get<std::string>() + "="; },
         identity},
        {"proof missing", [](Json& r) { r.erase("challengeProof"); }, identity},
        {"proof as number", [](Json& r) { r["challengeProof"] = 5; }, identity},
        {"proof standard base64", [](Json& r) { r["challengeProof"] = "ab+/"; }, identity},
        {"proof short",
         [](Json& r) { r["challengeProof"] = r["challengeProof"].get<std::string>().substr(4); }, identity},
        {"proof of another key",
         [](Json& r) { r["challengeProof"] = vesmark_link::expected_proof("other", "x", "instance-1", ""); },
         identity},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each handshake sends a fresh random challenge, so the proof is computed from the
        // challenge the client actually sent before row.change alters the answer.
        core.script("core.handshake", [&](const Json& body) {
            const std::string challenge = body["payload"]["challenge"];
            Json r = {{"instanceId", "instance-1"},
                      {"processStart", "2026-01-01T00:00:00Z"},
                      {"generation", 6},
                      {"challengeProof", vesmark_link::expected_proof("cli-secret", challenge, "instance-1",
                                                                      "2026-01-01T00:00:00Z")}};
            row.change(r);
            return FakeCore::ok(r);
        });
        // A new client is made for each row, so no state from an earlier handshake carries over.
        CoreClient c = client(false);
        auto got = vesmark_link::handshake(c);
        if (row.want.empty())
            EXPECT_TRUE(got.ok()) << got.error().full_text();
        else
            EXPECT_EQ(got.ok() ? "" : got.error().full_text(), row.want);
    }
}

// A cli client lists from terminal.list alone and never sends bus.query. Nodes in the dead or
// exited state are dropped, and failed ones are kept. Status always reads unknown, expectedHarness
// becomes harness, fields of the wrong type become empty, and entries that are not objects are
// skipped.
TEST_F(CoreFixture, CliListing) {
    core.set_terminals(Json::array({
        {{"canvasId", "c1"},
         {"id", "n1"},
         {"state", "running"},
         {"expectedHarness", "claude-code"},
         {"cwd", "/p"}},
        {{"canvasId", "c1"}, {"id", "n2"}, {"state", "dead"}},
        {{"canvasId", "c1"}, {"id", "n3"}, {"state", "exited"}},
        {{"canvasId", "c2"}, {"id", "n4"}, {"state", "failed"}},
        {{"id", 5}, {"cwd", 7}},
        "not an object",
    }));
    CoreClient c = client(false);
    auto nodes = vesmark_link::terminal_list(c);
    ASSERT_TRUE(nodes.ok());
    ASSERT_EQ(nodes->size(), 3u);
    TerminalNode first = node_of("c1", "n1", "unknown");
    first.harness = "claude-code";
    first.cwd = "/p";
    EXPECT_EQ((*nodes)[0], first);
    EXPECT_EQ((*nodes)[1].id, "n4");  // failed still listed for a cli client
    EXPECT_EQ((*nodes)[2], node_of("", "", "unknown"));
    EXPECT_TRUE(core.seen_method("bus.query").empty());

    // A result that is not an array gives an empty list, not an error.
    core.set_terminals(Json::object());  // not an array: an empty list
    nodes = vesmark_link::terminal_list(c);
    ASSERT_TRUE(nodes.ok());
    EXPECT_TRUE(nodes->empty());
}

// A paired client queries a snapshot of each canvas that has a running terminal: a before b, never
// the failed f or the stopped s. Each node's status is mapped: live becomes working unless
// execution is offline, execution state such as needs-user wins, and idle stays idle. Unknown
// statuses and nodes that are not objects are dropped. list_cost counts the queries plus one for
// terminal.list. Only a canvas that yielded nodes is remembered.
TEST_F(CoreFixture, PairedListingQueriesCanvasesAndRemembersThem) {
    core.set_terminals(Json::array({
        {{"canvasId", "b"}, {"state", "running"}},
        {{"canvasId", "a"}, {"state", "running"}},
        {{"canvasId", "a"}, {"state", "running"}},
        {{"canvasId", "f"}, {"state", "failed"}},
        {{"canvasId", "s"}, {"state", "stopped"}},
    }));
    core.set_canvas("a",
                    Json{
                        {"n2", {{"id", "n2"}, {"status", "live"}, {"execution", {{"state", "offline"}}}}},
                        {"n1",
                         {{"id", "n1"},
                          {"status", "live"},
                          {"displayName", "Fixer"},
                          {"harness", "codex"},
                          {"cwd", "/w"},
                          {"attention", {{"message", "Which file?"}}}}},
                        {"n3", {{"id", "n3"}, {"kind", "shell"}, {"execution", {{"state", "needs-user"}}}}},
                        {"n4", {{"id", "n4"}, {"status", "idle"}}},
                        {"n5", {{"id", "n5"}, {"status", "gone"}}},
                        {"n6", "not an object"},
                    });
    core.set_canvas("b", Json::object());
    CoreClient c = paired();
    auto nodes = vesmark_link::terminal_list(c);
    ASSERT_TRUE(nodes.ok()) << nodes.error().full_text();
    std::vector<std::string> got;
    for (const auto& n : *nodes) got.push_back(n.canvas_id + "/" + n.id + ":" + n.kind + ":" + n.status);
    EXPECT_EQ(got, (std::vector<std::string>{"a/n1:terminal:working", "a/n3:shell:needs-user",
                                             "a/n4:terminal:idle"}));
    EXPECT_EQ((*nodes)[0].display_name, "Fixer");
    EXPECT_EQ((*nodes)[0].harness, "codex");
    EXPECT_EQ((*nodes)[0].cwd, "/w");
    EXPECT_EQ((*nodes)[0].attention, "Which file?");
    EXPECT_EQ(c.list_cost, 3u);  // a and b, plus one
    EXPECT_EQ(c.known_canvases, std::vector<std::string>{"a"});
    auto queries = core.seen_method("bus.query");
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].body["payload"], (Json{{"operation", "currentSnapshot"}, {"args", {"a"}}}));
    EXPECT_EQ(queries[1].body["payload"]["args"][0], "b");

    // Canvas a leaves terminal.list: it is queried once more, then forgotten
    // once it has no node.
    core.set_terminals(Json::array());
    // Canvas a is remembered, so it is queried once more even though terminal.list no longer names
    // it.
    ASSERT_TRUE(vesmark_link::terminal_list(c).ok());
    EXPECT_EQ(core.seen_method("bus.query").size(), 3u);
    core.set_canvas("a", Json::object());
    // Its snapshot is now empty, so after this query a is forgotten. The next listing sends no
    // query at all, and list_cost falls back to 1.
    ASSERT_TRUE(vesmark_link::terminal_list(c).ok());
    EXPECT_EQ(core.seen_method("bus.query").size(), 4u);
    ASSERT_TRUE(vesmark_link::terminal_list(c).ok());
    EXPECT_EQ(core.seen_method("bus.query").size(), 4u);
    EXPECT_EQ(c.list_cost, 1u);

    // A failing query ends the whole listing.
    core.set_terminals(Json::array({{{"canvasId", "a"}}}));
    // Any failing snapshot query fails the whole listing with that query's error, not just that
    // one canvas.
    core.script("bus.query", [](const Json&) { return FakeCore::Answer{500, ""}; });
    auto failed = vesmark_link::terminal_list(c);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().full_text(), "error: request failed");
}

// The limit is 8,000 characters, not bytes: 3,000 three-byte characters pass. A cli client is
// refused before the length check, and nothing is sent for it. Refusals from the core still count
// as sent. accepted false gives an error with the reason, or with unknown reason when none is
// given. A missing or non-boolean accepted, or a result that is not an object, reads as queued.
TEST_F(CoreFixture, Delivery) {
    const TerminalNode node = node_of("c1", "n1", "working", "Fixer");
    struct Row {
        const char* name;
        bool paired;
        std::string text;
        std::optional<FakeCore::Answer> answer;  // none: the fake's own
        std::string want;                        // "=word" for success, else the error
        bool sent;
    };
    const std::string too_long =
        "Vesmark accepts at most 8,000 characters per message. Shorten the message; nothing was sent.";
    std::string wide;
    // 3,000 copies of a three-byte UTF-8 sequence, so 9,000 bytes but only 3,000 characters.
    for (int i = 0; i < 3000; ++i) wide += "\xe2\x82\xac";  // 3,000 characters of 3 bytes
    const Row rows[] = {
        {"8,000 characters", true, std::string(8000, 'x'), std::nullopt, "=delivered", true},
        {"8,001 characters", true, std::string(8001, 'x'), std::nullopt, too_long, false},
        {"wide characters", true, wide, std::nullopt, "=delivered", true},
        {"cli client, long text", false, std::string(9000, 'x'), std::nullopt,
         "connect Pyrvane to Vesmark first", false},
        {"cli client", false, "hi", std::nullopt, "connect Pyrvane to Vesmark first", false},
        {"accepted false", true, "hi", FakeCore::ok(Json{{"accepted", false}, {"reason", "busy"}}),
         "Vesmark didn't accept it: busy", true},
        {"accepted false without reason", true, "hi", FakeCore::ok(Json{{"accepted", false}}),
         "Vesmark didn't accept it: unknown reason", true},
        {"accepted missing", true, "hi", FakeCore::ok(Json::object()), "=queued", true},
        {"accepted as text", true, "hi", FakeCore::ok(Json{{"accepted", "no"}, {"delivery", 5}}), "=queued",
         true},
        {"result not an object", true, "hi", FakeCore::ok(Json::array()), "=queued", true},
    };
    CoreClient paired_client = paired();
    CoreClient cli_client = client(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.answer)
            core.script("bus.mutate", [&](const Json&) { return *row.answer; });
        else
            core.script("bus.mutate", [](const Json&) {
                return FakeCore::ok(Json{{"accepted", true}, {"delivery", "delivered"}});
            });
        // Counting before and after shows that each row sends exactly one request, or none.
        const std::size_t before = core.seen_method("bus.mutate").size();
        auto got = vesmark_link::bus_mutate(row.paired ? paired_client : cli_client, node, row.text);
        if (row.want.starts_with("=")) {
            ASSERT_TRUE(got.ok()) << got.error().full_text();
            EXPECT_EQ(*got, row.want.substr(1));
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().full_text(), row.want);
        }
        auto sent = core.seen_method("bus.mutate");
        EXPECT_EQ(sent.size(), before + (row.sent ? 1 : 0));
        if (row.sent) {
            const Json& b = sent.back().body;
            // The delivery is a userSend of the canvas id, a node reference with kind terminal and
            // its display name, and the text unchanged. It carries an idempotencyKey and the
            // paired client's credential.
            EXPECT_EQ(
                b["payload"],
                (Json{{"operation", "userSend"},
                      {"args",
                       {"c1", {{"id", "n1"}, {"kind", "terminal"}, {"displayName", "Fixer"}}, row.text}}}));
            EXPECT_EQ(b["idempotencyKey"], b["requestId"].get<std::string>() + "-m");
            EXPECT_EQ(b["principal"]["kind"], "local-client");
            EXPECT_EQ(sent.back().auth, "Bearer paired-secret");
        }
    }
}

TEST_F(CoreFixture, FocusOpensTheCanvasLink) {
    // The opener appends its first argument to a file named opened in its own folder, so each
    // opened link can be counted afterwards.
    const auto opener = tmp.write("opener.sh", "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const TerminalNode node = node_of("c-1", "n1");
    // Reads everything opened so far. A missing file yields an empty string.
    auto opened = [&] {
        std::ifstream in(tmp.path() / "opened");
        std::string all((std::istreambuf_iterator<char>(in)), {});
        return all;
    };

    CoreClient cli_client = client(false);
    // A cli client skips the core and only opens the canvas link.
    ASSERT_TRUE(vesmark_link::ui_command(cli_client, node, opener.string()).ok());
    EXPECT_TRUE(core.seen_method("ui.command.request").empty());
    EXPECT_EQ(opened(), "vesmark://canvas/c-1\n");

    CoreClient c = paired();
    // A paired client first asks the core to focus the node, with a 5,000 ms timeout and an
    // idempotencyKey, then opens the same link.
    ASSERT_TRUE(vesmark_link::ui_command(c, node, opener.string()).ok());
    auto asked = core.seen_method("ui.command.request");
    ASSERT_EQ(asked.size(), 1u);
    const Json& p = asked[0].body["payload"];
    EXPECT_EQ(p["requestId"].get<std::string>().rfind("pyrvane-focus-", 0), 0u);
    EXPECT_EQ(p["canvasId"], "c-1");
    EXPECT_EQ(p["action"], "focus_node");
    EXPECT_EQ(p["params"], (Json{{"id", "n1"}}));
    EXPECT_EQ(p["timeoutMs"], 5000);
    EXPECT_TRUE(asked[0].body.contains("idempotencyKey"));
    EXPECT_EQ(opened(), "vesmark://canvas/c-1\nvesmark://canvas/c-1\n");

    // A refused focus opens nothing.
    core.script("ui.command.request", [](const Json&) { return FakeCore::Answer{500, ""}; });
    // When the core refuses the focus, the error is returned and the opener is not run, so the
    // file is unchanged.
    auto refused = vesmark_link::ui_command(c, node, opener.string());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().full_text(), "error: request failed");
    EXPECT_EQ(opened(), "vesmark://canvas/c-1\nvesmark://canvas/c-1\n");
}

}  // namespace
