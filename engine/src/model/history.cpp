/*
 * Turns chat steps into JSON text through one builder shared by the sorted single-step value and
 * the ordered pretty list; a history that is absent prints as the bare word null.
 */
#include "model/history.h"

namespace model {

namespace {

template <class J>
J build(const ChatMessage& m) {
    J j = J::object();
    j["role"] = std::string(word(m.role));
    j["text"] = m.text;
    // An absent time leaves the key out rather than writing it as null.
    if (m.at) j["at"] = *m.at;
    return j;
}

}  // namespace

std::string_view word(Role r) { return kRoleWords[static_cast<std::size_t>(r)]; }

pv::json::Sorted ChatMessage::serialize() const { return build<pv::json::Sorted>(*this); }

std::string ChatMessage::serialize_list_pretty(const std::vector<ChatMessage>& messages) {
    pv::json::Ordered list = pv::json::Ordered::array();
    for (const auto& m : messages) list.push_back(build<pv::json::Ordered>(m));
    return pv::json::pretty(list);
}

std::string history_text(const std::optional<std::vector<ChatMessage>>& history) {
    if (!history) return "null";
    return ChatMessage::serialize_list_pretty(*history);
}

}  // namespace model
