/*
 * Turns one MCP tool call into card operations on the card pipe. build maps the tool name and
 * arguments to an operation object. send_op adds a fresh operationId, the launch and its key, then
 * exchanges the object, retrying transport failures for a while. Tools that only show something
 * return fixed text once accepted. The others take the card id from the reply and wait on it
 * repeatedly on a worker thread while watching the call's cancellation, then turn the final answer
 * or closed state into guidance text for the agent.
 */
#include "cards/mcp/tool_calls.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "cards/ipc/card_pipe.h"
#include "common/random_uuid.h"
#include "common/web_url.h"

namespace cards::mcp {

namespace {

// What a call does once its operation was accepted.
enum class After : std::uint8_t { Fixed, Ask, Guide, HandOff };

struct Built {
    Sorted op;  // the operation object, without operationId, launch and key
    // Fixed means the call returns fixed as soon as send_op succeeds; the other values choose how
    // outcome_text reads the card's answer.
    After after = After::Fixed;
    const char* fixed = "";  // the result text of a tool that does not wait
};

Sorted text_or_null(const Sorted& args, std::string_view name) {
    // A number and a missing member alike are sent as null.
    auto text = string_arg(args, name);
    return text ? Sorted(*text) : Sorted(nullptr);
}

// The site named in need_sign_in's step: the URL's host, else the text itself.
std::string sign_in_site(const std::string& url) {
    // A URL with a non-empty host gives that host, so the step reads "Sign in to" followed by the
    // host; any other text is used whole.
    auto parsed = pv::parse_web_url(url);
    if (parsed && parsed->host && !parsed->host->empty()) return *parsed->host;
    return url;
}

std::optional<Built> build(std::string_view name, const Sorted& args) {
    Built b;
    Sorted& op = b.op;
    op = Sorted::object();
    if (name == "show_me") {
        op["op"] = "guide";
        op["question"] = text_or_null(args, "question");
        b.after = After::Guide;
    } else if (name == "ask_person") {
        op["op"] = "ask";
        op["question"] = text_or_null(args, "question");
        op["details"] = text_or_null(args, "details");
        op["options"] = take_arg(args, "options");
        b.after = After::Ask;
    } else if (name == "hand_off") {
        op["op"] = "handOff";
        // A missing or non-text reason defaults to "other"; need_sign_in below always sends
        // "signIn" instead.
        op["reason"] = string_arg(args, "reason").value_or("other");
        op["step"] = text_or_null(args, "step");
        op["why"] = text_or_null(args, "why");
        op["instructions"] = take_arg(args, "instructions");
        op["url"] = text_or_null(args, "url");
        b.after = After::HandOff;
    } else if (name == "need_sign_in") {
        // A missing url becomes empty text rather than null, and sign_in_site returns that text
        // unchanged.
        const std::string url = string_arg(args, "url").value_or("");
        op["op"] = "handOff";
        op["reason"] = "signIn";
        op["step"] = "Sign in to " + sign_in_site(url);
        op["why"] = text_or_null(args, "why");
        op["url"] = url;
        b.after = After::HandOff;
    } else if (name == "set_status") {
        op["op"] = "status";
        op["text"] = text_or_null(args, "text");
        b.fixed = "Shown.";
    } else if (name == "set_steps") {
        op["op"] = "steps";
        op["steps"] = take_arg(args, "steps");
        b.fixed = "Shown.";
    } else if (name == "step_done") {
        op["op"] = "stepDone";
        op["id"] = text_or_null(args, "id");
        b.fixed = "Marked done.";
    } else if (name == "show_result") {
        op["op"] = "result";
        op["summary"] = text_or_null(args, "summary");
        op["outcome"] = string_arg(args, "outcome").value_or("done");
        op["files"] = take_arg(args, "files");
        b.fixed = "Shown to the person.";
    } else if (name == "suggest_routine") {
        op["op"] = "suggestRoutine";
        op["name"] = text_or_null(args, "name");
        op["prompt"] = text_or_null(args, "prompt");
        b.fixed = "A draft is shown. Only the person can choose its schedule and create it.";
    } else {
        // An unknown name gives no operation; call_tool then reports "no tool named" plus the
        // name, and nothing is sent.
        return std::nullopt;
    }
    return b;
}

// The answer's member as text when it is a JSON string.
std::optional<std::string> answer_text(const Sorted& answer, const char* key) {
    if (!answer.is_object()) return std::nullopt;
    auto it = answer.find(key);
    if (it == answer.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The answer's "done" when it is a JSON boolean.
std::optional<bool> answer_done(const Sorted& answer) {
    if (!answer.is_object()) return std::nullopt;
    auto it = answer.find("done");
    if (it == answer.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::string outcome_text(After after, const CardOutcome& o) {
    // Read once for both the Guide and HandOff cases; a done that is absent or not a boolean
    // leaves this empty and falls through to the closed-card text.
    const std::optional<bool> done = answer_done(o.answer);
    switch (after) {
        case After::Ask:
            // A choice outranks free text when both are present.
            if (auto choice = answer_text(o.answer, "choice")) return "The person chose: " + *choice;
            if (auto text = answer_text(o.answer, "text"))
                return "The person answered in their own words: " + *text;
            break;
        case After::Guide:
            if (done == true) return "The person says they completed the step; verify the result.";
            if (done == false) return "The person cannot do this now; leave dependent work pending.";
            break;
        case After::HandOff: {
            // An empty optional means there is no boolean done, so the card is treated as closed
            // rather than answered.
            if (!done) break;
            const auto text = answer_text(o.answer, "text");
            const std::string note = text ? " They added: " + *text : "";
            if (*done)
                return "The person says they've done it." + note + " Check that it worked before you go on.";
            return "The person can't do this right now." + note +
                   " Don't do anything that depends on it. Carry on with anything that doesn't, then report "
                   "what's "
                   "left with show_result (outcome \"partial\").";
        }
        case After::Fixed: break;
    }
    // Reached by Fixed and by any answer without its expected member, so the card's state decides
    // the text.
    return closed_card_text(o.state);
}

Sorted card_op(const char* word, std::string_view card) {
    return Sorted{{"card", std::string(card)}, {"op", word}};
}

// Sends the cancel of a card; its outcome does not matter.
pv::Error cancelled(std::string_view card, const LaunchContext& ctx) {
    (void)send_op(card_op("cancel", card), ctx);
    return pv::Error("cancelled");
}

// A wait sent on a worker thread, so that the caller can give up watching
// it when the call is cancelled. The worker belongs to the call: it is
// joined before the call ends.
struct PendingWait {
    std::mutex m;
    std::condition_variable_any cv;
    std::optional<pv::Result<Sorted>> result;  // set once by the worker
};

// The wait's exchange, or the failure of the worker itself.
void run_wait(PendingWait& pending, std::string_view card, const LaunchContext& ctx) noexcept {
    // Preset, so an exception that is not a std::exception still leaves a failure to report
    // instead of no result.
    pv::Result<Sorted> r = pv::Error("the card pipe worker failed");
    try {
        r = send_op(card_op("wait", card), ctx);
    } catch (const std::exception& e) {
        r = pv::Error(std::string("the card pipe worker failed: ") + e.what());
    } catch (...) {
    }
    // The result is published under the lock before notifying, so the waiting predicate cannot
    // miss it.
    std::lock_guard lock(pending.m);
    pending.result = std::move(r);
    pending.cv.notify_all();
}
}  // namespace

std::string new_operation_id() {
    // The hex is cut into groups of 8, 4, 4 and 4 plus the rest, so 32 hex characters give the
    // usual 36-character dashed form.
    const std::string hex = pv::random_uuid_hex();
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

std::optional<std::string> string_arg(const Sorted& arguments, std::string_view name) {
    if (!arguments.is_object()) return std::nullopt;
    auto it = arguments.find(name);
    if (it == arguments.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

Sorted take_arg(const Sorted& arguments, std::string_view name) {
    // A missing member, or arguments that are not an object, becomes an empty array; a present
    // member of any type is passed through as it is.
    if (!arguments.is_object()) return Sorted::array();
    auto it = arguments.find(name);
    if (it == arguments.end()) return Sorted::array();
    return *it;
}

std::string closed_card_text(std::string_view state) {
    if (state == "expired")
        return "Nobody answered within " + std::to_string(kCardExpiryMinutes) +
               " minutes, so this was closed. Nothing was decided: don't take it as a yes. Carry on only "
               "with "
               "work that doesn't depend on it, or ask again later.";
    return "This was closed before anyone answered. Nothing was decided: don't take it as a yes.";
}

pv::Result<Sorted> send_op(Sorted op, const LaunchContext& ctx) {
    // Set once before the loop, so every retry sends the same operationId.
    op["operationId"] = new_operation_id();
    op["launch"] = ctx.launch;
    op["key"] = ctx.key;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        pv::Result<pv::json::Value> reply = ctx.exchange ? ctx.exchange(op) : cards::ipc::send_request(op);
        if (!reply.ok()) {
            // Only transport failures are retried, after each retry_pause, until retry_for has
            // passed since the first try; a refusal from the engine returns at once.
            if (std::chrono::steady_clock::now() - start < ctx.retry_for) {
                std::this_thread::sleep_for(ctx.retry_pause);
                continue;
            }
            return std::move(reply).error();
        }
        Sorted value = pv::json::to_sorted(*reply);
        if (value.is_object()) {
            auto ok = value.find("ok");
            // Success needs ok to be the boolean true; otherwise the reply's message text is the
            // error, else the generic refusal.
            if (ok != value.end() && ok->is_boolean() && ok->get<bool>()) return value;
            auto message = value.find("message");
            if (message != value.end() && message->is_string()) return pv::Error(message->get<std::string>());
        }
        return pv::Error("Pyrvane refused");
    }
}

pv::Result<CardOutcome> card_outcome(std::string_view card, const LaunchContext& ctx,
                                     std::stop_token cancel) {
    // Each round starts a fresh worker for one wait exchange; a "waiting" state loops into another
    // round.
    for (;;) {
        PendingWait pending;
        // Declared after `pending`, so joined before it goes: a cancel is sent
        // first (the engine then ends the wait it holds), then the worker is
        // waited for, and no thread of the call outlives it.
        std::jthread worker;
        try {
            worker = std::jthread([&pending, card, &ctx] { run_wait(pending, card, ctx); });
        } catch (const std::system_error&) {
            return pv::Error("the card pipe worker could not start");
        }
        pv::Result<Sorted> reply = pv::Error("cancelled");
        {
            std::unique_lock lock(pending.m);
            // The stop-aware wait returns false only when the stop token fires before the worker
            // has published a result; the cancel is then sent while the worker may still be in its
            // exchange.
            if (!pending.cv.wait(lock, cancel, [&] { return pending.result.has_value(); })) {
                lock.unlock();
                return cancelled(card, ctx);
            }
            reply = std::move(*pending.result);
        }
        if (!reply.ok()) return std::move(reply).error();
        auto state_it = reply->find("state");
        // A reply without a text state counts as "stopped" rather than "waiting", so the loop
        // ends.
        const std::string state =
            state_it != reply->end() && state_it->is_string() ? state_it->get<std::string>() : "stopped";
        if (state == "waiting") continue;
        // A cancellation that arrives during the last exchange still wins: the card is cancelled
        // and any answer it carried is dropped.
        if (cancel.stop_requested()) return cancelled(card, ctx);
        auto answer_it = reply->find("answer");
        Sorted answer = answer_it != reply->end() ? *answer_it : Sorted(nullptr);
        // Only an object answer is acknowledged, and a failed ack fails the whole call even though
        // the answer arrived.
        if (answer.is_object()) PV_TRY(send_op(card_op("ack", card), ctx));
        return CardOutcome{state, std::move(answer)};
    }
}

pv::Result<std::string> call_tool(const LaunchContext& ctx, std::string_view name, const Sorted& arguments,
                                  std::stop_token cancel) {
    std::optional<Built> built = build(name, arguments);
    if (!built) return pv::Error("no tool named " + std::string(name));
    Sorted reply = PV_TRY(send_op(std::move(built->op), ctx));
    if (built->after == After::Fixed) return std::string(built->fixed);
    auto card_it = reply.find("card");
    const std::string card =
        card_it != reply.end() && card_it->is_string() ? card_it->get<std::string>() : "";
    // Failures of the wait, cancellation included, come back as errors that the server turns into
    // tool results.
    CardOutcome outcome = PV_TRY(card_outcome(card, ctx, std::move(cancel)));
    return outcome_text(built->after, outcome);
}

}  // namespace cards::mcp
