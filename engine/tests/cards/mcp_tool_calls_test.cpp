// Task tool calls against a fake card pipe: the operation each tool sends,
// the text each outcome gives, resends, refusals, waits and cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "cards/mcp/tool_calls.h"
#include "common/json/reader.h"

namespace {

using namespace std::chrono_literals;
using cards::mcp::Sorted;

// A card pipe that records every request and answers by a rule.
struct FakePipe {
    // Guards both sent and rule, because requests can arrive from a call's worker while the test
    // reads them.
    std::mutex m;
    // Every request in the order it reached the pipe, operationId included.
    std::vector<Sorted> sent;
    // Maps a request to a reply or an error. Tests set it before the call starts.
    std::function<pv::Result<Sorted>(const Sorted&)> rule;

    cards::mcp::LaunchContext context() {
        cards::mcp::LaunchContext ctx;
        ctx.launch = "L";
        ctx.key = "K";
        // A 300 ms retry window with 50 ms pauses keeps the failure tests short while still
        // allowing several resends.
        ctx.retry_for = 300ms;
        ctx.retry_pause = 50ms;
        // The request is recorded and the rule copied under the lock, then the rule runs unlocked.
        // A rule that holds a wait open therefore doesn't block the cancel that must be recorded
        // and answered meanwhile.
        ctx.exchange = [this](const Sorted& request) -> pv::Result<pv::json::Value> {
            std::function<pv::Result<Sorted>(const Sorted&)> answer;  // a copy, run without the lock
            {
                std::lock_guard lock(m);
                sent.push_back(request);
                answer = rule;
            }
            pv::Result<Sorted> reply = answer(request);
            if (!reply.ok()) return std::move(reply).error();
            // A round trip through compact and parse turns the Sorted reply into the plain value
            // type the context expects.
            return pv::json::parse(pv::json::compact(*reply));
        };
        return ctx;
    }

    // The requests sent, operationId checked and left out.
    std::vector<std::string> sent_without_ids() {
        // Every request must carry an operationId in the version-4 UUID form. A missing id reads
        // as empty text and fails the match.
        static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
        std::lock_guard lock(m);
        std::vector<std::string> out;
        for (Sorted s : sent) {
            const std::string id = s.value("operationId", "");
            EXPECT_TRUE(std::regex_match(id, uuid)) << id;
            // The id is removed so rows can compare the rest as fixed text.
            s.erase("operationId");
            out.push_back(pv::json::compact(s));
        }
        return out;
    }
};

// Creates card "c1", answers its first wait with `wait`, accepts the rest.
std::function<pv::Result<Sorted>(const Sorted&)> one_wait(const char* wait) {
    // ask, handOff and guide create card c1. Every wait gets the same given reply, and any other
    // op, such as ack, cancel or status, gets a plain ok.
    return [wait](const Sorted& r) -> pv::Result<Sorted> {
        const std::string op = r["op"];
        if (op == "wait") return Sorted::parse(wait);
        if (op == "ask" || op == "handOff" || op == "guide")
            return Sorted::parse(R"({"ok":true,"card":"c1"})");
        return Sorted::parse(R"({"ok":true})");
    };
}

TEST(McpToolCalls, OperationsSentPerTool) {
    struct Row {
        const char* name;
        const char* tool;
        const char* args;
        const char* op;    // the first request, without operationId
        const char* text;  // the call's text
    };
    // The text a card tool gives when its wait reports "stopped", as one_wait does for every row
    // below.
    const char* const closed =
        "This was closed before anyone answered. Nothing was decided: don't take it as a yes.";
    // Arguments are copied by name into the operation. A missing one becomes null or a default:
    // empty lists, reason "other", outcome "done". A mistyped string becomes null, while list
    // fields pass through as sent, whatever their type. Extra arguments are dropped, and launch
    // and key always come from the context. need_sign_in turns a URL with a scheme into "Sign in
    // to " plus the lowercased host without its port. Text without a scheme is used whole, and a
    // non-string url becomes empty.
    const Row rows[] = {
        {"ask-1 no arguments", "ask_person", "{}",
         R"({"details":null,"key":"K","launch":"L","op":"ask","options":[],"question":null})", closed},
        {"ask-2 mistyped", "ask_person", R"({"question":5,"details":null,"options":"x","extra":1})",
         R"({"details":null,"key":"K","launch":"L","op":"ask","options":"x","question":null})", closed},
        {"ask-3 overwrites launch and key", "ask_person", R"({"question":"Q?","options":["a"],"launch":"X"})",
         R"({"details":null,"key":"K","launch":"L","op":"ask","options":["a"],"question":"Q?"})", closed},
        {"handoff-1 no reason", "hand_off", R"({"step":"S"})",
         R"({"instructions":[],"key":"K","launch":"L","op":"handOff","reason":"other","step":"S","url":null,"why":null})",
         closed},
        {"handoff-2 reason not a string", "hand_off", R"({"reason":7,"instructions":{"a":1}})",
         R"({"instructions":{"a":1},"key":"K","launch":"L","op":"handOff","reason":"other","step":null,"url":null,"why":null})",
         closed},
        {"handoff-3 any string reason", "hand_off", R"({"reason":"signIn","url":"u","why":"w"})",
         R"({"instructions":[],"key":"K","launch":"L","op":"handOff","reason":"signIn","step":null,"url":"u","why":"w"})",
         closed},
        {"signin-1 host", "need_sign_in",
         R"({"url":"https://Accounts.EXAMPLE.com:8443/login?next=1","why":"w"})",
         R"({"key":"K","launch":"L","op":"handOff","reason":"signIn","step":"Sign in to accounts.example.com","url":"https://Accounts.EXAMPLE.com:8443/login?next=1","why":"w"})",
         closed},
        {"signin-2 not a url", "need_sign_in", R"({"url":"example.com/login"})",
         R"({"key":"K","launch":"L","op":"handOff","reason":"signIn","step":"Sign in to example.com/login","url":"example.com/login","why":null})",
         closed},
        {"signin-3 no url", "need_sign_in", R"({"url":5})",
         R"({"key":"K","launch":"L","op":"handOff","reason":"signIn","step":"Sign in to ","url":"","why":null})",
         closed},
        {"guide-1", "show_me", R"({"question":"Where?"})",
         R"({"key":"K","launch":"L","op":"guide","question":"Where?"})", closed},
        {"status-1", "set_status", R"({"text":"Working"})",
         R"({"key":"K","launch":"L","op":"status","text":"Working"})", "Shown."},
        {"steps-1 none", "set_steps", "{}", R"({"key":"K","launch":"L","op":"steps","steps":[]})", "Shown."},
        {"stepdone-1", "step_done", R"({"id":"a"})", R"({"id":"a","key":"K","launch":"L","op":"stepDone"})",
         "Marked done."},
        {"result-1 defaults", "show_result", "{}",
         R"({"files":[],"key":"K","launch":"L","op":"result","outcome":"done","summary":null})",
         "Shown to the person."},
        {"result-2", "show_result", R"({"summary":"S","outcome":"partial","files":["/a"]})",
         R"({"files":["/a"],"key":"K","launch":"L","op":"result","outcome":"partial","summary":"S"})",
         "Shown to the person."},
        {"routine-1", "suggest_routine", R"({"name":"N","prompt":"P"})",
         R"({"key":"K","launch":"L","name":"N","op":"suggestRoutine","prompt":"P"})",
         "A draft is shown. Only the person can choose its schedule and create it."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakePipe pipe;
        // A wait answered "stopped" ends each card tool with the closed text and no ack.
        pipe.rule = one_wait(R"({"ok":true,"state":"stopped"})");
        auto text = cards::mcp::call_tool(pipe.context(), row.tool, Sorted::parse(row.args), {});
        ASSERT_TRUE(text.ok()) << text.error().full_text();
        EXPECT_EQ(*text, row.text);
        // sent_without_ids also checks every request's operationId, not only the first one
        // compared here.
        const auto sent = pipe.sent_without_ids();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0], row.op);
    }
}

TEST(McpToolCalls, UnknownNamesSendNothing) {
    // Names must match exactly: a shorter name, different case, a trailing space or empty text all
    // fail before anything is sent.
    for (const char* name : {"ask", "Ask_Person", "ask_person ", ""}) {
        SCOPED_TRACE(name);
        FakePipe pipe;
        pipe.rule = one_wait("{}");
        auto r = cards::mcp::call_tool(pipe.context(), name, Sorted::object(), {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().full_text(), std::string("no tool named ") + name);
        EXPECT_TRUE(pipe.sent.empty());
    }
}

TEST(McpToolCalls, TextsFromOutcomes) {
    // The suffix appended when the person can't do a hand-off step. It points the caller at a
    // partial result.
    const std::string closing =
        " Don't do anything that depends on it. Carry on with anything that doesn't, then report what's left "
        "with "
        "show_result (outcome \"partial\").";
    const std::string closed =
        "This was closed before anyone answered. Nothing was decided: don't take it as a yes.";
    struct Row {
        const char* name;
        const char* tool;
        const char* wait;  // the wait's reply
        std::string text;
        bool acked;  // an ack was sent
    };
    // A choice wins over text. A usable answer needs a string choice or text, or, for the step
    // tools, a boolean done; otherwise it reads as the closed text. The ack depends on the state,
    // not on the text: every "answered" state whose answer is an object is acked, even one that
    // gives the closed text. A non-object answer and every other state are not.
    const Row rows[] = {
        {"ask-1 choice over text", "ask_person",
         R"({"ok":true,"state":"answered","answer":{"choice":"B","text":"t"}})", "The person chose: B", true},
        {"ask-2 text", "ask_person",
         R"({"ok":true,"state":"answered","answer":{"text":"my words","choice":null}})",
         "The person answered in their own words: my words", true},
        {"ask-3 answer without texts", "ask_person",
         R"({"ok":true,"state":"answered","answer":{"choice":1}})", closed, true},
        {"ask-4 expired", "ask_person", R"({"ok":true,"state":"expired"})",
         "Nobody answered within 25 minutes, so this was closed. Nothing was decided: don't take it as a "
         "yes. Carry "
         "on only with work that doesn't depend on it, or ask again later.",
         false},
        {"ask-5 no state", "ask_person", R"({"ok":true})", closed, false},
        {"ask-6 answer not an object", "ask_person", R"({"ok":true,"state":"answered","answer":"B"})", closed,
         false},
        {"guide-1 done", "show_me", R"({"ok":true,"state":"answered","answer":{"done":true}})",
         "The person says they completed the step; verify the result.", true},
        {"guide-2 not done", "show_me",
         R"({"ok":true,"state":"answered","answer":{"done":false,"text":"x"}})",
         "The person cannot do this now; leave dependent work pending.", true},
        {"guide-3 done as text", "show_me", R"({"ok":true,"state":"answered","answer":{"done":"true"}})",
         closed, true},
        {"handoff-1 done with note", "hand_off",
         R"({"ok":true,"state":"answered","answer":{"done":true,"text":"T","choice":"c"}})",
         "The person says they've done it. They added: T Check that it worked before you go on.", true},
        {"handoff-2 not done", "hand_off", R"({"ok":true,"state":"answered","answer":{"done":false}})",
         "The person can't do this right now." + closing, true},
        {"handoff-3 not done with note", "need_sign_in",
         R"({"ok":true,"state":"answered","answer":{"done":false,"text":"later"}})",
         "The person can't do this right now. They added: later" + closing, true},
        {"handoff-4 no done", "need_sign_in", R"({"ok":true,"state":"answered","answer":{"text":"x"}})",
         closed, true},
        {"handoff-5 cancelled", "hand_off", R"({"ok":true,"state":"cancelled"})", closed, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakePipe pipe;
        pipe.rule = one_wait(row.wait);
        // Empty arguments: only the wait's reply varies between rows.
        auto text = cards::mcp::call_tool(pipe.context(), row.tool, Sorted::object(), {});
        ASSERT_TRUE(text.ok()) << text.error().full_text();
        EXPECT_EQ(*text, row.text);
        const auto sent = pipe.sent_without_ids();
        // The requests are always create, then wait, then an ack only when expected.
        ASSERT_EQ(sent.size(), row.acked ? 3u : 2u);
        EXPECT_EQ(sent[1], R"({"card":"c1","key":"K","launch":"L","op":"wait"})");
        if (row.acked) {
            EXPECT_EQ(sent[2], R"({"card":"c1","key":"K","launch":"L","op":"ack"})");
        }
    }
}

// Nothing is answered until a wait returns a state other than "waiting". Each resent wait is a new
// operation with its own id, unlike resends after a pipe failure.
TEST(McpToolCalls, WaitsRepeatWithFreshIdsUntilTheStateChanges) {
    FakePipe pipe;
    std::atomic<int> waits{0};
    pipe.rule = [&](const Sorted& r) -> pv::Result<Sorted> {
        // The create reply carries no card id, so the waits are sent with an empty card, as the
        // last check shows.
        if (r["op"] == "ask") return Sorted::parse(R"({"ok":true})");  // no card id
        if (r["op"] == "wait" && ++waits < 3) return Sorted::parse(R"({"ok":true,"state":"waiting"})");
        if (r["op"] == "wait")
            return Sorted::parse(R"({"ok":true,"state":"answered","answer":{"choice":"A"}})");
        return Sorted::parse(R"({"ok":true})");
    };
    auto text = cards::mcp::call_tool(pipe.context(), "ask_person", Sorted::object(), {});
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "The person chose: A");
    // Five requests: the ask, two waits answered "waiting", the wait that brings the answer, and
    // its ack.
    ASSERT_EQ(pipe.sent.size(), 5u);
    std::set<std::string> ids;
    for (const auto& s : pipe.sent) ids.insert(s["operationId"].get<std::string>());
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(pipe.sent[1]["card"], "");
}

// Only a boolean true ok counts as success. A string message becomes the error, and anything else
// gives a fixed refusal text. A refusal is never resent.
TEST(McpToolCalls, RefusalsEndAtTheFirstReply) {
    struct Row {
        const char* name;
        const char* reply;
        const char* error;
    };
    static const Row rows[] = {
        {"refuse-1 message", R"({"ok":false,"message":"Invalid launch key"})", "Invalid launch key"},
        {"refuse-2 no message", R"({"ok":false})", "Pyrvane refused"},
        {"refuse-3 ok not true", R"({"ok":"true","message":5})", "Pyrvane refused"},
        {"refuse-4 not an object", "[]", "Pyrvane refused"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakePipe pipe;
        pipe.rule = [&](const Sorted&) -> pv::Result<Sorted> { return Sorted::parse(row.reply); };
        auto r = cards::mcp::call_tool(pipe.context(), "set_status", Sorted::object(), {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().full_text(), row.error);
        EXPECT_EQ(pipe.sent.size(), 1u);
    }
}

// A failed exchange keeps its error context and is resent with the same operationId until the 300
// ms window ends. With 50 ms pauses that allows at least four tries, and the error reported is the
// last one.
TEST(McpToolCalls, PipeFailuresAreResentWithTheSameIdUntilTheTimeRunsOut) {
    FakePipe pipe;
    std::atomic<int> tries{0};
    pipe.rule = [&](const Sorted&) -> pv::Result<Sorted> {
        return pv::Error("try " + std::to_string(++tries)).context("Pyrvane isn't running");
    };
    const auto start = std::chrono::steady_clock::now();
    auto r = cards::mcp::call_tool(pipe.context(), "step_done", Sorted::object(), {});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full_text(), "Pyrvane isn't running: try " + std::to_string(tries.load()));
    EXPECT_GE(tries.load(), 4);
    EXPECT_GE(took, 300ms);
    std::set<std::string> ids;
    for (const auto& s : pipe.sent) ids.insert(s["operationId"].get<std::string>());
    EXPECT_EQ(ids.size(), 1u);

    // A pipe that comes back within the time lets the call succeed.
    FakePipe later;
    std::atomic<int> n{0};
    later.rule = [&](const Sorted&) -> pv::Result<Sorted> {
        if (++n < 3) return pv::Error("not yet");
        return Sorted::parse(R"({"ok":true})");
    };
    auto ok = cards::mcp::call_tool(later.context(), "step_done", Sorted::object(), {});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, "Marked done.");
}

// The answer had already arrived, but a refused ack still fails the whole call with the ack's
// message.
TEST(McpToolCalls, AFailedAckFailsTheCall) {
    FakePipe pipe;
    pipe.rule = [](const Sorted& r) -> pv::Result<Sorted> {
        if (r["op"] == "ack") return Sorted::parse(R"({"ok":false,"message":"no ack"})");
        return one_wait(R"({"ok":true,"state":"answered","answer":{"choice":"A"}})")(r);
    };
    auto r = cards::mcp::call_tool(pipe.context(), "ask_person", Sorted::object(), {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full_text(), "no ack");
}

// The wait is held open until the cancel arrives, so the cancel must be sent while the wait is
// still in flight, from outside the thread running it.
TEST(McpToolCalls, CancellingAWaitSendsCancelForTheCard) {
    // The wait is held, as the serving engine holds it, until the card is cancelled.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool cancelled = false;
        // Atomic because the canceller thread polls it without taking the lock.
        std::atomic<bool> waiting{false};
    };
    auto gate = std::make_shared<Gate>();
    FakePipe pipe;
    pipe.rule = [gate](const Sorted& r) -> pv::Result<Sorted> {
        if (r["op"] == "wait") {
            gate->waiting = true;
            std::unique_lock lock(gate->m);
            // The 10 s bound turns a missing cancel into a failed test rather than a hang.
            gate->cv.wait_for(lock, 10s, [&] { return gate->cancelled; });
            return Sorted::parse(R"({"ok":true,"state":"cancelled"})");
        }
        if (r["op"] == "cancel") {
            std::lock_guard lock(gate->m);
            gate->cancelled = true;
            gate->cv.notify_all();
        }
        return one_wait("{}")(r);
    };
    std::stop_source stop;
    // Requests the stop only once the wait is being held, so cancellation strikes during the wait
    // and not before it.
    std::thread canceller([&] {
        while (!gate->waiting) std::this_thread::sleep_for(10ms);
        stop.request_stop();
    });
    auto r = cards::mcp::call_tool(pipe.context(), "ask_person", Sorted::object(), stop.get_token());
    canceller.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full_text(), "cancelled");
    const auto sent = pipe.sent_without_ids();
    // Three requests: the ask, the wait and a cancel naming the card.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2], R"({"card":"c1","key":"K","launch":"L","op":"cancel"})");
}

// A long-lived session must not gather threads: the worker of a cancelled
// call's wait ends before the call does.
TEST(McpToolCalls, ACancelledCallEndsOnlyAfterItsWaitInFlight) {
    // The wait is held until the call has returned, or 300 ms at most: a call
    // that leaves its worker behind returns while its wait is still held.
    struct Road {
        // Guards the three flags below, which the rule and the call thread share.
        std::mutex m;
        std::condition_variable cv;
        bool waiting = false;
        bool wait_ended = false;
        bool call_returned = false;
    };
    auto road = std::make_shared<Road>();
    FakePipe pipe;
    pipe.rule = [road](const Sorted& r) -> pv::Result<Sorted> {
        if (r["op"] == "wait") {
            std::unique_lock lock(road->m);
            road->waiting = true;
            road->cv.notify_all();
            // Holds the wait until the call has returned, at most 300 ms. If the call returned
            // while its wait was still held, this flag stays false when the call thread reads it.
            road->cv.wait_for(lock, 300ms, [&] { return road->call_returned; });
            road->wait_ended = true;
            return Sorted::parse(R"({"ok":true,"state":"waiting"})");
        }
        return one_wait("{}")(r);
    };
    std::stop_source stop;
    std::optional<pv::Result<std::string>> result;
    bool wait_ended_first = false;
    std::thread call([&] {
        auto r = cards::mcp::call_tool(pipe.context(), "ask_person", Sorted::object(), stop.get_token());
        std::lock_guard lock(road->m);
        // Read under the lock before call_returned is set, so it records whether the wait ended
        // before call_tool returned.
        wait_ended_first = road->wait_ended;
        road->call_returned = true;
        road->cv.notify_all();
        result = std::move(r);
    });
    {
        std::unique_lock lock(road->m);
        // Waits until the wait is in flight before cancelling. The 10 s bound fails the test
        // instead of hanging if it never starts.
        ASSERT_TRUE(road->cv.wait_for(lock, 10s, [&] { return road->waiting; }));
    }
    stop.request_stop();
    call.join();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().full_text(), "cancelled");
    // The wait must have ended before the call returned, so no worker outlives a cancelled call.
    EXPECT_TRUE(wait_ended_first);
    EXPECT_EQ(pipe.sent_without_ids().back(), R"({"card":"c1","key":"K","launch":"L","op":"cancel"})");
}

// The stop is raised inside the wait while an answer is returned. The call still reports
// "cancelled" and sends a cancel, so the stop is checked again after the wait returns.
TEST(McpToolCalls, ACancelRaisedAsTheAnswerArrivesStillCancels) {
    FakePipe pipe;
    std::stop_source stop;
    pipe.rule = [&](const Sorted& r) -> pv::Result<Sorted> {
        if (r["op"] == "wait") {
            stop.request_stop();
            return Sorted::parse(R"({"ok":true,"state":"answered","answer":{"choice":"A"}})");
        }
        return one_wait("{}")(r);
    };
    auto r = cards::mcp::call_tool(pipe.context(), "ask_person", Sorted::object(), stop.get_token());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full_text(), "cancelled");
    EXPECT_EQ(pipe.sent_without_ids().back(), R"({"card":"c1","key":"K","launch":"L","op":"cancel"})");
}

TEST(McpToolCalls, ClosedTexts) {
    // Only "expired" has its own text. Every other state, including "answered" and empty text,
    // gets the generic closed text.
    EXPECT_EQ(
        cards::mcp::closed_card_text("expired"),
        "Nobody answered within 25 minutes, so this was closed. Nothing was decided: don't take it as a yes. "
        "Carry on only with work that doesn't depend on it, or ask again later.");
    for (const char* state : {"stopped", "cancelled", "answered", "unconfirmed", ""})
        EXPECT_EQ(cards::mcp::closed_card_text(state),
                  "This was closed before anyone answered. Nothing was decided: don't take it as a yes.");
}

}  // namespace
