/*
 * Gives each chat message a key so its bubble can be told apart within a frame. The key joins the
 * role, the timestamp and a 64-bit FNV-1a hash of the text. A map counts keys already issued, and
 * that count is appended to repeats, so identical messages still get distinct keys.
 */
#include "ui/helpers/chat_bubble_keys.h"

#include <cstdint>
#include <map>

#include "model/enums.h"

namespace ui {

namespace {

// FNV-1a, 64 bits: stable across runs, which the keys do not even need.
std::uint64_t text_hash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

std::vector<std::pair<std::string, const model::ChatMessage*>> chat_bubble_keys(
    std::span<const model::ChatMessage> messages) {
    std::vector<std::pair<std::string, const model::ChatMessage*>> keys;
    keys.reserve(messages.size());
    std::map<std::string, std::size_t> seen;
    for (const model::ChatMessage& message : messages) {
        std::string key = std::string(model::word(message.role)) + "|" + message.at.value_or("") + "|" +
                          std::to_string(text_hash(message.text));
        std::size_t& count = seen[key];
        // The first message with a key keeps it bare, so three identical messages get key, key#1
        // and key#2.
        if (count > 0) key += "#" + std::to_string(count);
        ++count;
        keys.emplace_back(std::move(key), &message);
    }
    return keys;
}

}  // namespace ui
