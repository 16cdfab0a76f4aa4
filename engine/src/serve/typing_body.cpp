/*
 * Implements the DeliveryBody that make_typing_body returns: a delivery's variant goes through
 * std::visit to one deliver_one overload per kind (text, keys, focus, send), and each turns its
 * launch, link or bus result into a DeliveryOutcome. Text for a Vesmark-routed agent goes through
 * the core link when one is set, and otherwise is length-checked and typed; a send tries the bus
 * first and types the text when the bus does not take it. The screen checks read the agent's
 * screen and wait on it with the stored AnswerWaits and clock; outcome_from_error is the shared
 * mapping of typing failures.
 */
#include "serve/typing_body.h"

#include <variant>

#include "computer/prompt_open.h"
#include "launch/focus.h"
#include "launch/foreground.h"
#include "launch/typing.h"
#include "runtime/event_writer.h"
#include "serve/answer_screen.h"
#include "serve/expired_reply.h"

namespace serve {

namespace {

using serve::DeliveryOutcome;

constexpr std::string_view kTooLongText =
    "Vesmark accepts at most 8,000 characters per message. Shorten the message; nothing was sent.";

// Counts code points by counting bytes that are not continuation bytes (top bits 10): "hé" is
// three bytes, the second byte of é is skipped, and the count is 2.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

DeliveryOutcome from_status(const launch::TypingStatus& status) {
    return status.ok() ? DeliveryOutcome::done() : outcome_from_error(status);
}

class TypingBody final : public serve::DeliveryBody {
public:
    TypingBody(const runtime::Clock& clock, AnswerWaits waits, BusSend bus_send, std::optional<LinkRoute> link)
        : clock_(clock), waits_(std::move(waits)), bus_send_(std::move(bus_send)), link_(std::move(link)) {}

    std::optional<DeliveryOutcome> check_terminal(const model::Agent&, std::chrono::milliseconds) override {
        // The automation permission check belongs to terminals driven by
        // scripting, which no agent is reached through here.
        return std::nullopt;
    }

    bool prompt_still_open(const model::Agent& agent, const std::string& prompt_id) override {
        return computer::prompt_still_open(agent, prompt_id);
    }

    DeliveryOutcome deliver(const model::Agent& agent, const serve::Delivery& delivery,
                            runtime::Clock::time_point deadline) override {
        // std::visit picks the deliver_one overload by the delivery's alternative at compile time,
        // so every alternative needs an overload here.
        return std::visit([&](const auto& d) { return deliver_one(agent, d, deadline); }, delivery.v);
    }

    std::optional<std::string> settled_screen(const model::Agent& agent) override {
        const ScreenLook look = agent_screen(agent);
        if (!look) return std::nullopt;
        // The wait is limited by the prompt age left, derived from when the agent entered its
        // state.
        return wait_screen_settled(look, waits_, clock_, prompt_age_left(agent.state_since, waits_, clock_));
    }

    bool screen_moved(const model::Agent& agent, const std::string& before) override {
        const ScreenLook look = agent_screen(agent);
        // An agent whose screen cannot be read counts as moved, so no wait is spent on it.
        return !look || wait_screen_moved(look, before, waits_, clock_);
    }

private:
    DeliveryOutcome deliver_one(const model::Agent& agent, const serve::Delivery::Text& d,
                                runtime::Clock::time_point) {
        if (std::holds_alternative<model::Route::Vesmark>(agent.route.via)) {
            if (link_) {
                auto sent = send_via_link(*link_, agent, d.text);
                if (auto* outcome = std::get_if<DeliveryOutcome>(&sent)) return std::move(*outcome);
                // The link answers with an outcome or a word; only "delivered" counts as done, and
                // any other word means the reply was queued.
                if (std::get<std::string>(sent) == "delivered") return DeliveryOutcome::done();
                return {DeliveryOutcome::Queued{}};
            }
            // Without the link, text over kMaxLinkChars code points is refused before typing:
            // 8,001 characters fail with kMessageTooLong, 8,000 are typed. Other routes get no
            // length check.
            if (char_count(d.text) > kMaxLinkChars)
                return DeliveryOutcome::failed(serve::kMessageTooLong, kTooLongText);
        }
        return from_status(launch::type_text(agent, d.text));
    }

    DeliveryOutcome deliver_one(const model::Agent& agent, const serve::Delivery::Keys& d,
                                runtime::Clock::time_point) {
        return from_status(launch::press_keys(agent, d.keys));
    }

    DeliveryOutcome deliver_one(const model::Agent& agent, const serve::Delivery::Focus&,
                                runtime::Clock::time_point) {
        if (link_) {
            // The link is used only when it lists a node for the agent; otherwise focusing falls
            // back to the local focus_agent.
            if (auto node = link_node_for(*link_->handle.shared, agent)) return focus_via_link(*link_, *node);
        }
        auto focused = launch::focus_agent(agent);
        return focused.ok() ? DeliveryOutcome::done() : outcome_from_error(launch::TypingStatus(focused));
    }

    DeliveryOutcome deliver_one(const model::Agent& agent, const serve::Delivery::Send& d,
                                runtime::Clock::time_point deadline) {
        using Kind = bus::BusSendOutcome::Kind;
        // The reason logged when typing replaces the bus; an agent without a bus id keeps this
        // text.
        std::string bus_failure = "not on Vesmark Bus";
        if (agent.bus_id) {
            const bus::BusSendOutcome sent = bus_send_(*agent.bus_id, d.text, d.key, deadline);
            switch (sent.kind) {
                // Posted tells the agent in its terminal; Unconfirmed is uncertain because a retry
                // will not arrive twice; OutOfTime expires; NotPosted records the bus's reason and
                // falls through to typing.
                case Kind::Posted: return tell_agent(agent, deadline);
                case Kind::Unconfirmed:
                    return {DeliveryOutcome::Uncertain{"Pyrvane couldn't confirm Vesmark Bus took it (" +
                                                       sent.text +
                                                       "). Try again: if it did, it won't arrive twice."}};
                case Kind::OutOfTime: return expired();
                case Kind::NotPosted: bus_failure = sent.text; break;
            }
        }
        // The deadline is checked again before the fallback, so a bus attempt that used up the
        // time gives the expired reply instead of typing.
        if (clock_.now() >= deadline) return expired();
        runtime::write_stderr_line("pyrvane: Vesmark Bus didn't take a message for " +
                                   launch::at_handle(agent) + ", typing it instead: " + bus_failure);
        return from_status(launch::type_text(agent, d.text));
    }

    // The agent is told that its bus inbox holds the message.
    DeliveryOutcome tell_agent(const model::Agent& agent, runtime::Clock::time_point deadline) {
        // The message already sits in the inbox, so running out of time or failing to type the
        // notice is Uncertain, never a failure.
        if (clock_.now() >= deadline)
            return {
                DeliveryOutcome::Uncertain{"it's in its Vesmark Bus inbox, but time ran out before Pyrvane "
                                           "could tell it. Try again to tell it."}};
        const launch::TypingStatus told = launch::type_text(agent, std::string(kBusNotice));
        if (told.ok()) return {DeliveryOutcome::Bus{}};
        return {
            DeliveryOutcome::Uncertain{"it's in its Vesmark Bus inbox, but Pyrvane couldn't tell it so (" +
                                       told.error().full_text() + "). Try again to tell it."}};
    }

    static DeliveryOutcome expired() {
        const ExpiredReply reply = expired_reply_text();
        return DeliveryOutcome::failed(reply.code, reply.message);
    }

    const runtime::Clock& clock_;  // the deadlines' clock
    AnswerWaits waits_;            // around keys that answer a prompt
    BusSend bus_send_;             // posts a `send` on the maker's bus
    std::optional<LinkRoute> link_;  // the core link, when the engine runs one
};

}  // namespace

// An uncertain typing failure keeps its full text as Uncertain; any other becomes failed with
// kSendFailed and the same text.
DeliveryOutcome outcome_from_error(const launch::TypingStatus& failure) {
    if (failure.is_uncertain()) return {DeliveryOutcome::Uncertain{failure.error().full_text()}};
    return DeliveryOutcome::failed(serve::kSendFailed, failure.error().full_text());
}

std::unique_ptr<serve::DeliveryBody> make_typing_body(const runtime::Clock& clock, AnswerWaits waits,
                                                      BusSend bus_send, std::optional<LinkRoute> link) {
    // An empty bus_send is replaced by bus::send_as_person, so the body always has a sender to
    // call.
    if (!bus_send)
        bus_send = [](const std::string& agent, const std::string& text, const std::string& id,
                      runtime::Clock::time_point deadline) {
            return bus::send_as_person(agent, text, id, deadline);
        };
    return std::make_unique<TypingBody>(clock, std::move(waits), std::move(bus_send), std::move(link));
}

}  // namespace serve
