// The keys that name the bubbles of one chat: "<Role>|<at>|<hash>", the hash
// being SipHash-1-3 with both keys 0 over the text's bytes and one byte 0xFF
// (written in decimal). A later message with the same key gets "#1", "#2",
// ... so every bubble of a chat has its own key, stable across frames and
// across runs (the keys of expanded bubbles are kept between frames).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/agents/chat.h"

namespace ui::chat {

// SipHash-1-3 of the bytes with the 128-bit key k0, k1.
std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// The hash a bubble key holds: siphash13 of text followed by the byte 0xFF.
std::uint64_t text_hash(std::string_view text);

// The key of one message before duplicates are told apart.
std::string bubble_key(const model::ChatMessage& message);

// The keys of all messages, in list order, duplicates numbered.
std::vector<std::string> bubble_keys(std::span<const model::ChatMessage> messages);

}  // namespace ui::chat
