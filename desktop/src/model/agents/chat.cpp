/*
 * Maps chat messages and chats to their JSON key tables for reading, and writes a message back as
 * an ordered object. Chat uses snake_case keys such as agent_id, while ChatMessage uses role, text
 * and at.
 */
#include "model/agents/chat.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<ChatMessage>& ChatMessage::json_table() {
    static const Table<ChatMessage> t{"struct ChatMessage",
                                      {
                                          field<&ChatMessage::role>("role", Need::defaulted),
                                          field<&ChatMessage::text>("text", Need::defaulted),
                                          field<&ChatMessage::at>("at", Need::optional),
                                      }};
    return t;
}

pv::json::Ordered ChatMessage::to_json() const {
    using J = pv::json::Ordered;
    J j = J::object();
    j["role"] = std::string(word(role));
    j["text"] = text;
    // A missing at is written as null rather than dropped, so every written message carries all
    // three keys in the same order.
    j["at"] = at ? J(*at) : J(nullptr);
    return j;
}

const Table<Chat>& Chat::json_table() {
    static const Table<Chat> t{"struct Chat",
                               {
                                   field<&Chat::agent_id>("agent_id", Need::defaulted),
                                   field<&Chat::messages>("messages", Need::defaulted),
                                   field<&Chat::supported>("supported", Need::defaulted),
                                   field<&Chat::loading>("loading", Need::defaulted),
                               }};
    return t;
}

}  // namespace model
