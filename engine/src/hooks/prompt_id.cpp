/*
 * Derives a short id for a permission prompt by hashing its session, tool name, tool input and
 * time joined by "|". Session "s1", name "Bash", input {"command":"ls"} and at 42 hash
 * s1|"Bash"|{"command":"ls"}|42, and the first 8 digest bytes become 16 hex digits.
 */
#include "hooks/prompt_id.h"

#include <span>

#include "common/json/writer.h"
#include "common/sha256.h"
#include "platform/hex.h"

namespace hooks {

namespace {

constexpr std::size_t kIdBytes = 8;  // digest bytes kept in the id

std::string compact_or_null(const pv::json::Value* v) {
    // Sorted keys give equal inputs the same text whatever their member order.
    return v != nullptr ? pv::json::compact(pv::json::to_sorted(*v)) : std::string("null");
}

}  // namespace

std::string prompt_id(const std::optional<std::string>& session_id, const pv::json::Value* tool_name,
                      const pv::json::Value* tool_input, std::uint64_t at) {
    const std::string text = session_id.value_or("") + "|" + compact_or_null(tool_name) + "|" +
                             compact_or_null(tool_input) + "|" + std::to_string(at);
    const pv::Sha256Digest digest = pv::sha256(text);
    std::string id;
    platform::append_hex(std::span<const std::uint8_t>(digest.data(), kIdBytes), id);
    return id;
}

}  // namespace hooks
