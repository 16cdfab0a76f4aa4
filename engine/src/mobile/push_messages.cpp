/*
 * Builds the JSON the push service receives and reads its reply, without any I/O. targets filters
 * the devices, waiting_notice builds one message per token sharing one title, body and data, and
 * dead_tokens walks the reply's tickets by position.
 */
#include "mobile/push_messages.h"

#include <algorithm>

namespace mobile::push {

// [SECTION] targets and messages

std::vector<PushTarget> targets(const std::vector<model::Device>& devices) {
    std::vector<PushTarget> out;
    for (const model::Device& d : devices) {
        // An empty token counts as no token, and a muted phone is skipped too; the output keeps
        // the device list's order.
        if (d.muted || !d.push_token || d.push_token->empty()) continue;
        out.push_back({d.bind, *d.push_token});
    }
    return out;
}

pv::json::Sorted message_json(std::string_view token, std::string_view title, std::string_view body,
                              const pv::json::Sorted& data) {
    pv::json::Sorted m = pv::json::Sorted::object();
    m["body"] = std::string(body);
    m["channelId"] = "default";
    m["data"] = data;
    m["priority"] = "high";
    m["sound"] = "default";
    m["title"] = std::string(title);
    m["to"] = std::string(token);
    return m;
}

std::vector<pv::json::Sorted> waiting_notice(const host::PushNotice& notice, std::string_view host_id,
                                             std::string_view canvas_id,
                                             const std::vector<std::string>& tokens) {
    // Only "needs_input" asks; any other kind gets the " finished" title and the reply wording.
    const bool asks = notice.kind == "needs_input";
    const std::string title = "@" + notice.name + (asks ? " needs you" : " finished");
    const std::string body =
        asks ? "An agent is waiting for your answer." : "An agent is waiting for your reply.";
    pv::json::Sorted data = pv::json::Sorted::object();
    data["canvasId"] = std::string(canvas_id);
    data["hostId"] = std::string(host_id);
    data["kind"] = notice.kind;
    data["nodeId"] = notice.node_id;
    data["notificationId"] = notice.notification_id;
    std::vector<pv::json::Sorted> out;
    out.reserve(tokens.size());
    for (const std::string& token : tokens) out.push_back(message_json(token, title, body, data));
    return out;
}

// [SECTION] tickets

std::vector<std::string> dead_tokens(const std::vector<std::string>& tokens, const pv::json::Value& tickets) {
    std::vector<std::string> out;
    if (!tickets.is_array()) return out;
    // With three tokens and two tickets, only the first two tokens are checked; extra tickets are
    // ignored as well.
    const std::size_t n = std::min(tokens.size(), tickets.items().size());
    for (std::size_t i = 0; i < n; ++i) {
        const pv::json::Value& ticket = tickets.items()[i];
        // A ticket that is not an object, lacks details, or has details that are not an object is
        // skipped rather than failing.
        const pv::json::Value* details = ticket.is_object() ? ticket.find("details") : nullptr;
        if (!details || !details->is_object()) continue;
        const pv::json::Value* error = details->find("error");
        // Only the exact error string DeviceNotRegistered marks a token dead; any other error
        // leaves the token kept.
        if (error && error->is_string() && error->as_string() == "DeviceNotRegistered")
            out.push_back(tokens[i]);
    }
    return out;
}

std::vector<std::string> read_push_tickets(const std::vector<std::string>& tokens,
                                           const pv::json::Value& reply) {
    // A reply that is not an object, or has no data, yields no dead tokens.
    const pv::json::Value* data = reply.is_object() ? reply.find("data") : nullptr;
    if (!data) return {};
    return dead_tokens(tokens, *data);
}

}  // namespace mobile::push
